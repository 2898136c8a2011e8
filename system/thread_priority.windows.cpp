#include <windows.h>

#include "system/thread_priority.h"

namespace conv {

void LowerThisThreadsPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

}  // namespace conv
