#pragma once
// The 1 s RMS amplitudes of both channels (linear) and whether they hold a
// whole second of input since the calculation last started afresh. Until
// they do, they read the input too low, by how much depends on how far the
// input has arrived, not on the clock: an amplitude means what it says only
// together with the flag of the same publication.
struct SlowRms {
    double channel1 = 0.0;
    double channel2 = 0.0;
    bool whole = false;
};
