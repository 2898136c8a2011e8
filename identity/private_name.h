#ifndef CONV_IDENTITY_PRIVATE_NAME_H
#define CONV_IDENTITY_PRIVATE_NAME_H

#include <string>

namespace conv {

// How many private names a recording has to choose from (see PrivateNameFor).
constexpr int kPrivateNames = 10;

// The `attempt`th (0 to kPrivateNames - 1) of the names of conv's own that the
// recording `name` takes in its folder while it is removed, never longer than
// `nameLimit`: the name itself with ".conv-removing" (and the attempt's digit
// after the first), so that a later run for the recording, or a sweep of its
// folder, finds it; where that is too long, the name cut short with a hash of
// the whole of it in the rest. Two recordings of one folder never share one,
// nor does one end as a recording's name does.
std::string PrivateNameFor(const std::string& name, long nameLimit, int attempt);

// The recording's name that the private name `name` was made from; empty where
// it is none, or one cut short (only a run named for that recording finds it).
std::string RecordingNameLeftUnder(const std::string& name);

}  // namespace conv

#endif
