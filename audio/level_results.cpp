/*
 * Defines, with their starting values, the results that the level engine's calculation thread
 * writes and the value reader's getters read, all guarded by valueLock except the atomics, which
 * are read without it.
 */
#include "audio/level_results.h"

platform::CriticalSection valueLock;

// Stays 0 until the calculation thread is created and sets it, so a read before then sees 0.
std::atomic<double> qFactor{0.0};
std::array<std::atomic<double>, 3> calOffset{};
std::atomic<int32_t> peakWindowSamples{0};

int32_t leqWindowBlocks = 0;
double curLeq = 0.0;
double curLeqFactor = 0.0;
int32_t leqBlocksDone = 0;
double curLeqK1 = 0.0;
double curLeqK2 = 0.0;
int32_t leqKBlocksDone = 0;
double curLeq120 = 0.0;
double curLeqFull = 0.0;
double peakHold1 = 0.0;
double peakHold2 = 0.0;
bool peakHoldsTaken = false;
uint32_t peakHoldsLife = 0;
double rmsSlowAmp = 0.0;
bool rmsSlowWhole = false;
double rmsFastAmp = 0.0;
double rmsSlowAmp2 = 0.0;
double rmsPSlowAmp = 0.0;
double rmsPFastAmp = 0.0;
double rmsSlowMax = 0.0;
double rmsPSlowMax = 0.0;
double topLeq = 0.0;
double topLeqK = 0.0;
double topPeak = 0.0;
platform::TDateTime topLeqTime = 0.0;
platform::TDateTime topLeqKTime = 0.0;
platform::TDateTime topPeakTime = 0.0;
double blockPeak = 0.0;
// -1.0 means the running Leq block has no peak time yet; StartNextLeqBlock sets it back to this at
// each new interval.
platform::TDateTime blockPeakTime = -1.0;
platform::TDateTime nextBlockTimeUtc = 0.0;
bool nextBlockTimeShown = false;
TBlockDaten8 lastBlock;
TBlockDaten8 lastIntervalBlock;
TSaveIT6 lastSaveRecord;
