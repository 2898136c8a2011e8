#include <pthread.h>
#include <sched.h>

#include "system/thread_priority.h"

namespace conv {

void LowerThisThreadsPriority() {
    // SCHED_IDLE rather than a nice value: a thread niced to 19 still takes a
    // share of a busy processor. An unprivileged thread cannot come back from it,
    // so the decode is handed back to the run's own thread once the encoder ends.
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
}

}  // namespace conv
