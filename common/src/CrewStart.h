#pragma once
// The compute crews (the deflate workers, the installation archive's tree reader) ask here before starting each of
// their threads. A crew that cannot start thread k tells the k-1 it has started to stop, joins them and raises the
// error to its caller; tests make a start fail here to check that.

// Makes the k-th thread start of every crew (counted from 1, per crew) fail as if the system had no room for
// another thread; 0, the default, lets every start proceed. Set only while no crew is starting.
void FailCrewThreadStart(unsigned k);

// True when the crew's k-th thread start (counted from 1) is to fail.
bool CrewThreadStartFails(unsigned k);
