#pragma once
// The compute crews (the deflate workers, the installation archive's tree reader) start each of their threads
// here. A crew that cannot start thread k tells the k-1 it has started to stop, joins them and raises the error to
// its caller; tests make a start fail here to check that.
#include <functional>

#include "Threads.h"

// Makes the k-th thread start of every crew (counted from 1, per crew) fail as if the system had no room for
// another thread; 0, the default, lets every start proceed. Set only while no crew is starting.
void FailCrewThreadStart(unsigned k);

// Starts the crew's k-th thread (counted from 1) as TThread does; raises TError naming `crew` when it cannot.
TThread StartCrewThread(unsigned k, std::function<void()> run, const wchar_t* crew,
                        int priority = THREAD_PRIORITY_NORMAL);
