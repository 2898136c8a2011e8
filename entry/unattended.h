#ifndef CONV_ENTRY_UNATTENDED_H
#define CONV_ENTRY_UNATTENDED_H

namespace conv {

// Makes the process fit to run with nobody watching, before anything else runs:
// the system shows no dialog (a missing DLL, an empty drive, a crash), and the
// encoder inherits that; a processor fault ends the process at once with exit
// code 0xFFFFFFFF and nothing further written; standard output is unbuffered
// and in text mode, so each message goes out whole and at once, with CR LF.
void PrepareUnattendedProcess();

}  // namespace conv

#endif
