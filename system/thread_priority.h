#ifndef CONV_SYSTEM_THREAD_PRIORITY_H
#define CONV_SYSTEM_THREAD_PRIORITY_H

namespace conv {

// Gives the calling thread the lowest priority the system has, so that it runs
// only on a processor nothing else wants. Where the system refuses, the thread
// keeps its priority. One per platform.
void LowerThisThreadsPriority();

}  // namespace conv

#endif
