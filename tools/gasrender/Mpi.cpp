#include "Mpi.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "Exit.h"
#include "MpiLink.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefInterrupter.h"
#include "render/CommandLibrary.h"
#include "render/CommandSession.h"

namespace {

// The MPI calls (gasrender-mpi.so), set when the job starts.
const GasMpiInterface* gMpi = nullptr;

// Messages between rank 0 (the dealer) and the other ranks (workers) while the
// work is dealt. Between one worker and rank 0 they arrive in the order sent.
enum Tag : int {
    kTagRequest = 1, // worker → 0: the next unit, please
    kTagWork,        // 0 → worker: int[2] {first, count}; first < 0: nothing more
    kTagTile,        // worker → 0: the floats of the band last dealt to it
    kTagUnitDone,    // worker → 0: the frame last dealt to it is written
    kTagProgress,    // worker → 0: float, the part of its current unit done (0 … 1)
    kTagDone,        // worker → 0: int[2] {failed, told to stop}; its last report
    kTagStop,        // 0 → worker: stop at the next progress check
    kTagFinal,       // 0 → worker: the answer to kTagDone, the last message of the work
    kTagMessage,     // a failed rank's message → 0, when the ranks agree on the outcome
};

// Bands of a still per rank: enough that a slow band at the end costs little.
constexpr int32_t kBandsPerRank = 16;
// Workers tell rank 0 how far they are at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// Nothing waits in a busy loop: MPI's blocking calls poll a core at full speed,
// and on a machine whose cores all render, a waiting rank would take one from
// the render threads. Waits test, then sleep a little longer each time (up to 2 ms).
class Backoff {
public:
    void Reset() { fMicroseconds = 20; }
    void Pause() {
        std::this_thread::sleep_for(std::chrono::microseconds(fMicroseconds));
        fMicroseconds = std::min(fMicroseconds * 2, 2000);
    }

private:
    int fMicroseconds = 20;
};

void Wait(GasMpiRequest& request) {
    Backoff backoff;
    for (;;) {
        if (gMpi->fTest(&request)) return;
        backoff.Pause();
    }
}

GasMpiStatus Probe(int source, int tag) {
    Backoff backoff;
    for (;;) {
        GasMpiStatus status;
        if (gMpi->fProbe(source, tag, &status)) return status;
        backoff.Pause();
    }
}

void Send(const void* data, int count, GasMpiType type, int to, int tag) {
    GasMpiRequest request;
    gMpi->fIsend(data, count, type, to, tag, &request);
    Wait(request);
}

void Receive(void* data, int count, GasMpiType type, int from, int tag) {
    GasMpiRequest request;
    gMpi->fIrecv(data, count, type, from, tag, &request);
    Wait(request);
}

void Broadcast(std::string& text) {
    long long size = static_cast<long long>(text.size());
    GasMpiRequest request;
    gMpi->fIbcast(&size, 1, kGasMpiLongLong, 0, &request);
    Wait(request);
    text.resize(size_t(size));
    if (size == 0) return;
    gMpi->fIbcast(text.data(), static_cast<int>(size), kGasMpiChar, 0, &request);
    Wait(request);
}

// The job already failed and rank 0 has said why: this rank stops quietly.
class JobStopped : public std::runtime_error {
public:
    JobStopped() : std::runtime_error("stopped: the job failed") {}
};

// While alive, this process's stderr goes nowhere (the other ranks' copies of
// rank 0's warnings).
class SilentStderr {
public:
    explicit SilentStderr(bool silent) {
        if (!silent) return;
        std::fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (fSaved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~SilentStderr() {
        if (fSaved < 0) return;
        std::fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
    }
    SilentStderr(const SilentStderr&) = delete;
    SilentStderr& operator=(const SilentStderr&) = delete;

private:
    int fSaved = -1;
};

// A piece of work: rows first … first + count − 1 of a still, or frame first (count 1).
struct Unit {
    int32_t fFirst = -1;
    int32_t fCount = 0;
};

// What rank 0 knows of the work while dealing it: what each rank holds and how
// far the whole job is (units weigh their count: rows or one frame).
class Ledger {
public:
    Ledger(std::vector<Unit> units, int ranks)
        : fUnits(std::move(units)), fCurrent(size_t(ranks)), fPartial(size_t(ranks), 0.0) {
        for (const Unit& unit : fUnits)
            fTotal += unit.fCount;
    }

    // The next unit for a rank, unless the work is over or stopped.
    bool Take(int rank, bool stopped, Unit& unit) {
        std::lock_guard<std::mutex> lock(fMutex);
        if (stopped || fNext >= fUnits.size()) return false;
        unit = fUnits[fNext++];
        fCurrent[size_t(rank)] = unit;
        fPartial[size_t(rank)] = 0.0;
        return true;
    }
    Unit Current(int rank) {
        std::lock_guard<std::mutex> lock(fMutex);
        return fCurrent[size_t(rank)];
    }
    void Partial(int rank, double fraction) {
        std::lock_guard<std::mutex> lock(fMutex);
        fraction = std::clamp(fraction, 0.0, 1.0);
        fPartial[size_t(rank)] = fraction * fCurrent[size_t(rank)].fCount;
    }
    void Finished(int rank) {
        std::lock_guard<std::mutex> lock(fMutex);
        fDone += fCurrent[size_t(rank)].fCount;
        fCurrent[size_t(rank)] = Unit();
        fPartial[size_t(rank)] = 0.0;
    }
    float Percent() {
        std::lock_guard<std::mutex> lock(fMutex);
        double done = fDone;
        for (double part : fPartial)
            done += part;
        return fTotal > 0.0 ? static_cast<float>(std::min(100.0, 100.0 * done / fTotal)) : 100.0f;
    }

private:
    std::mutex fMutex;
    std::vector<Unit> fUnits;
    size_t fNext = 0;
    std::vector<Unit> fCurrent;
    std::vector<double> fPartial;
    double fTotal = 0.0;
    double fDone = 0.0;
};

class Job;

// The interrupter a unit is rendered with on this rank. The render's own task
// (the first one begun on this thread) is folded into the job: on rank 0 its
// percentage becomes the whole job's, on the other ranks it is sent to rank 0
// from time to time, and there the thread also notices a stop from rank 0.
// Tasks the modules begin pass through unchanged.
class RankProgress final : public RefInterrupter {
public:
    RankProgress(Job& job, RefInterrupter* inner, Ledger* ledger)
        : fJob(job), fInner(inner), fLedger(ledger), fOwner(std::this_thread::get_id()) {}

    void Start(const char* title) override {
        if (Owner() && fDepth == 0) {
            fDepth = 1;
            return;
        }
        if (Owner()) ++fDepth;
        if (fInner) fInner->Start(title);
    }
    void End() override {
        if (Owner() && fDepth == 1) {
            fDepth = 0;
            return;
        }
        if (Owner() && fDepth > 1) --fDepth;
        if (fInner) fInner->End();
    }
    bool WasInterrupted(float percent) override;

    // Rank 0 while it waits for the other ranks: the job's progress, and whether
    // the user asked to stop.
    bool Tick();
    // Rank 0: the job's task on the progress bar.
    void BeginJob(const std::string& title, bool log);
    void EndJob();

private:
    bool Owner() const { return std::this_thread::get_id() == fOwner; }
    void Log(float percent);

    Job& fJob;
    RefInterrupter* fInner;
    Ledger* fLedger; // rank 0 only
    std::thread::id fOwner;
    int32_t fDepth = 0;
    std::chrono::steady_clock::time_point fLastSent;
    // Log lines (rank 0 without a terminal).
    bool fLog = false;
    std::chrono::steady_clock::time_point fJobStart;
    std::chrono::steady_clock::time_point fLastLog;
    float fLastLogged = 0.0f;
};

class Job final : public MpiJob {
public:
    Job(int rank, int ranks, int32_t threads)
        : fRank(rank), fRanks(ranks), fDefaultThreads(std::max(1, threads)) {}
    ~Job() override {
        ReportSink() = nullptr;
        gMpi->fFinalize();
    }

    bool IsRoot() const override { return fRank == 0; }
    int Ranks() const override { return fRanks; }
    int32_t DefaultThreads() const override { return fDefaultThreads; }
    bool WritesStill() const override { return IsRoot(); }
    void SetLogProgress(bool log) override { fLogProgress = log; }

    RefLoadedScene& OpenScene(CommandSession& session, const std::string& path) override;
    std::vector<float> RenderStill(const RefLoadedScene& scene, const RenderSettings& settings,
                                   RefInterrupter* interrupter) override;
    void RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                      const FrameRange& range, const std::string& pattern,
                      const ImageEncoding& encoding, RefInterrupter* interrupter,
                      bool (*abandon)()) override;
    int Finish(int code) override {
        if (fFailed) return fFailedCode;
        return Agree(code, code != 0 ? fMessage : "", code != 0 && fStoppedByPeer);
    }

    // A Report of this process: the first one is kept for the agreement.
    void Capture(int code, const std::string& message) {
        if (fCaptured) return;
        fCaptured = true;
        fCode = code;
        fMessage = message;
    }

    // Whether the work should stop (a failure elsewhere, or the user on rank 0).
    bool Stopped() const { return fStop; }
    // A worker: takes a stop message from rank 0 when one is there.
    void PollStop() {
        GasMpiStatus status;
        if (!gMpi->fProbe(0, kTagStop, &status)) return;
        Receive(nullptr, 0, kGasMpiInt, 0, kTagStop);
        StopByPeer();
    }
    void StopByPeer() {
        fStoppedByPeer = true;
        fStop = true;
    }
    void SendProgress(float fraction) { Send(&fraction, 1, kGasMpiFloat, 0, kTagProgress); }

private:
    // The ranks agree on the outcome so far: each gives its exit code (0: fine)
    // and whether it failed only because it was told to stop. Rank 0 prints the
    // message of the first rank that failed for a reason of its own (or, when
    // none did, of the first that failed), and every rank answers that rank's code.
    int Agree(int code, const std::string& message, bool stoppedByPeer);
    // Agree that all is well so far, or stop.
    void Checkpoint() {
        if (Agree(0, "", false) != 0) throw JobStopped();
    }

    // The work phase: units dealt by rank 0 on request. render(unit, interrupter)
    // renders one unit on this rank and answers the band's pixels (empty for a
    // frame, which it writes itself).
    template <class RenderUnit>
    void Work(std::vector<Unit> units, const std::string& title, int32_t width, float* image,
              RefInterrupter* interrupter, RenderUnit render);
    // Rank 0's dealer thread: answers the other ranks until each has sent its
    // last report. The only thread of rank 0 that calls MPI meanwhile.
    void Serve(Ledger& ledger, int32_t width, float* image);

    const int fRank;
    const int fRanks;
    const int32_t fDefaultThreads;
    bool fLogProgress = false;
    bool fCaptured = false;
    int fCode = 0;
    std::string fMessage;
    bool fFailed = false;
    int fFailedCode = 0;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fStoppedByPeer{false};
};

Job* gJob = nullptr;

void CollectReport(int code, const std::string& message) {
    if (gJob) gJob->Capture(code, message);
}

bool RankProgress::WasInterrupted(float percent) {
    if (Owner()) {
        if (!fLedger) fJob.PollStop();
        if (fDepth == 1 && percent >= 0.0f) {
            if (fLedger) {
                fLedger->Partial(0, percent / 100.0);
                percent = fLedger->Percent();
                Log(percent);
            } else {
                const auto now = std::chrono::steady_clock::now();
                if (now - fLastSent >= kProgressInterval) {
                    fLastSent = now;
                    fJob.SendProgress(percent / 100.0f);
                }
            }
        }
    }
    const bool interrupted = fInner && fInner->WasInterrupted(percent);
    return interrupted || fJob.Stopped();
}

bool RankProgress::Tick() {
    const float percent = fLedger->Percent();
    Log(percent);
    return fInner && fInner->WasInterrupted(percent);
}

void RankProgress::BeginJob(const std::string& title, bool log) {
    fLog = log;
    fJobStart = fLastLog = std::chrono::steady_clock::now();
    if (fInner) fInner->Start(title.c_str());
}

void RankProgress::EndJob() {
    if (fInner) fInner->End();
}

// A line now and then for a log file: every 10 % (not more than once a second),
// and at least every 30 s.
void RankProgress::Log(float percent) {
    if (!fLog) return;
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - fLastLog).count();
    if (!((percent >= fLastLogged + 10.0f && since >= 1.0) || since >= 30.0)) return;
    if (percent >= 100.0f) return;
    fLastLog = now;
    fLastLogged = percent;
    const double elapsed = std::chrono::duration<double>(now - fJobStart).count();
    std::string left = "";
    if (percent > 0.5f) {
        const long seconds = static_cast<long>(elapsed * (100.0 - percent) / percent + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, ", %ld:%02ld:%02ld left", seconds / 3600,
                      (seconds / 60) % 60, seconds % 60);
        left = text;
    }
    std::fprintf(stderr, "gasrender: %3d%%%s\n", static_cast<int>(percent), left.c_str());
    std::fflush(stderr);
}

int Job::Agree(int code, const std::string& message, bool stoppedByPeer) {
    int mine[2] = {code, stoppedByPeer ? 1 : 0};
    std::vector<int> all(size_t(2 * fRanks), 0);
    GasMpiRequest request;
    gMpi->fIgather(mine, all.data(), 2, kGasMpiInt, 0, &request);
    Wait(request);
    int verdict[2] = {-1, 0}; // the rank whose failure counts, and its code
    if (fRank == 0) {
        for (int pass = 0; pass < 2 && verdict[0] < 0; ++pass)
            for (int k = 0; k < fRanks; ++k)
                if (all[size_t(2 * k)] != 0 && (pass == 1 || all[size_t(2 * k + 1)] == 0)) {
                    verdict[0] = k;
                    verdict[1] = all[size_t(2 * k)];
                    break;
                }
    }
    gMpi->fIbcast(verdict, 2, kGasMpiInt, 0, &request);
    Wait(request);
    if (verdict[0] < 0) return kExitOK;

    std::string text = message;
    if (verdict[0] != 0) {
        if (fRank == verdict[0]) {
            char host[256] = {};
            gMpi->fProcessorName(host, sizeof host);
            text += " (rank " + std::to_string(fRank) + " on " + std::string(host) + ")";
            Send(text.data(), static_cast<int>(text.size()), kGasMpiChar, 0, kTagMessage);
        }
        if (fRank == 0) {
            const GasMpiStatus status = Probe(verdict[0], kTagMessage);
            const int length = gMpi->fCount(&status, kGasMpiChar);
            text.assign(size_t(length), '\0');
            gMpi->fRecv(text.data(), length, kGasMpiChar, verdict[0], kTagMessage);
        }
    }
    if (fRank == 0) {
        if (text.empty()) text = "rank " + std::to_string(verdict[0]) + " failed";
        std::fprintf(stderr, "gasrender: %s\n", text.c_str());
        std::fflush(stderr);
    }
    fFailed = true;
    fFailedCode = verdict[1];
    return verdict[1];
}

RefLoadedScene& Job::OpenScene(CommandSession& session, const std::string& path) {
    SceneText scene;
    int code = kExitOK;
    std::string problem;
    if (fRank == 0) {
        // Read as the plain command reads it, and parsed once here so that a
        // malformed scene is reported before the other ranks see it.
        try {
            scene = ReadSceneText(path);
            if (scene.fText.size() > size_t(INT_MAX))
                throw RefSceneError(scene.fName + ": the scene is too large");
            RefParseJson(scene.fText, scene.fName);
        } catch (const RefSceneError& error) {
            code = kExitBadInput;
            problem = error.what();
        }
    }
    if (Agree(code, problem, false) != kExitOK) throw JobStopped();
    Broadcast(scene.fText);
    Broadcast(scene.fName);
    Broadcast(scene.fDirectory);
    // Mesh files are read by every rank under the same path: a shared file system.
    const SilentStderr silent(fRank != 0); // rank 0 alone shows the loader's warnings
    return session.OpenScene(scene);
}

void Job::Serve(Ledger& ledger, int32_t width, float* image) {
    std::vector<char> finished(size_t(fRanks), 0);
    int remaining = fRanks - 1;
    bool stopSent = false;
    Backoff backoff;
    while (remaining > 0) {
        if (fStop && !stopSent) {
            for (int k = 1; k < fRanks; ++k)
                if (!finished[size_t(k)]) Send(nullptr, 0, kGasMpiInt, k, kTagStop);
            stopSent = true;
        }
        GasMpiStatus status;
        if (!gMpi->fProbe(GAS_MPI_ANY, GAS_MPI_ANY, &status)) {
            backoff.Pause();
            continue;
        }
        backoff.Reset();
        const int k = status.fSource;
        switch (status.fTag) {
        case kTagRequest: {
            int ask = 0;
            gMpi->fRecv(&ask, 1, kGasMpiInt, k, kTagRequest);
            Unit unit;
            const bool dealt = ledger.Take(k, fStop, unit);
            const int answer[2] = {dealt ? unit.fFirst : -1, dealt ? unit.fCount : 0};
            Send(answer, 2, kGasMpiInt, k, kTagWork);
            break;
        }
        case kTagTile: {
            const Unit unit = ledger.Current(k);
            const int count = gMpi->fCount(&status, kGasMpiFloat);
            if (!image || unit.fCount <= 0 || int64_t(count) != int64_t(unit.fCount) * width * 4) {
                std::fprintf(stderr, "gasrender: rank %d sent a band of the wrong size\n", k);
                gMpi->fAbort(kExitFailure);
            }
            gMpi->fRecv(image + size_t(unit.fFirst) * size_t(width) * 4, count, kGasMpiFloat, k,
                        kTagTile);
            ledger.Finished(k);
            break;
        }
        case kTagUnitDone: {
            int frame = 0;
            gMpi->fRecv(&frame, 1, kGasMpiInt, k, kTagUnitDone);
            ledger.Finished(k);
            break;
        }
        case kTagProgress: {
            float fraction = 0.0f;
            gMpi->fRecv(&fraction, 1, kGasMpiFloat, k, kTagProgress);
            ledger.Partial(k, fraction);
            break;
        }
        case kTagDone: {
            int done[2] = {0, 0};
            gMpi->fRecv(done, 2, kGasMpiInt, k, kTagDone);
            finished[size_t(k)] = 1;
            --remaining;
            if (done[0] != 0 && done[1] == 0) StopByPeer();
            Send(nullptr, 0, kGasMpiInt, k, kTagFinal);
            break;
        }
        default: {
            std::fprintf(stderr, "gasrender: unexpected message %d from rank %d\n", status.fTag, k);
            gMpi->fAbort(kExitFailure);
        }
        }
    }
}

template <class RenderUnit>
void Job::Work(std::vector<Unit> units, const std::string& title, int32_t width, float* image,
               RefInterrupter* interrupter, RenderUnit render) {
    Checkpoint();
    if (fRank == 0) {
        Ledger ledger(std::move(units), fRanks);
        RankProgress progress(*this, interrupter, &ledger);
        progress.BeginJob(title, fLogProgress);
        std::atomic<bool> serving{true};
        std::thread dealer([&]() {
            try {
                Serve(ledger, width, image);
            } catch (const std::exception& error) {
                // Only memory can run out here; the other ranks would wait for ever.
                std::fprintf(stderr, "gasrender: rank 0 stopped dealing: %s\n", error.what());
                gMpi->fAbort(kExitFailure);
            }
            serving = false;
        });
        std::exception_ptr failure;
        try {
            Unit unit;
            while (ledger.Take(0, fStop, unit)) {
                const std::vector<float> pixels = render(unit, &progress);
                if (image && !pixels.empty())
                    std::copy(pixels.begin(), pixels.end(),
                              image + size_t(unit.fFirst) * size_t(width) * 4);
                ledger.Finished(0);
            }
        } catch (...) {
            failure = std::current_exception();
            fStop = true;
        }
        // Nothing left for rank 0: the bar goes on until the other ranks are done.
        while (serving) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (progress.Tick()) fStop = true;
        }
        dealer.join();
        if (!failure && !fStop) progress.Tick();
        progress.EndJob();
        if (failure) std::rethrow_exception(failure);
        if (fStop)
            throw RenderError(fStoppedByPeer ? "stopped: another rank failed" : "interrupted");
        return;
    }

    RankProgress progress(*this, interrupter, nullptr);
    std::exception_ptr failure;
    try {
        for (;;) {
            const int ask = 0;
            Send(&ask, 1, kGasMpiInt, 0, kTagRequest);
            Unit unit;
            for (;;) {
                const GasMpiStatus status = Probe(0, GAS_MPI_ANY);
                if (status.fTag == kTagStop) {
                    Receive(nullptr, 0, kGasMpiInt, 0, kTagStop);
                    StopByPeer();
                    continue;
                }
                int answer[2] = {-1, 0};
                Receive(answer, 2, kGasMpiInt, 0, kTagWork);
                unit.fFirst = answer[0];
                unit.fCount = answer[1];
                break;
            }
            if (unit.fFirst < 0 || fStop) break;
            const std::vector<float> pixels = render(unit, &progress);
            if (image) {
                Send(pixels.data(), static_cast<int>(pixels.size()), kGasMpiFloat, 0, kTagTile);
            } else {
                Send(&unit.fFirst, 1, kGasMpiInt, 0, kTagUnitDone);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const int done[2] = {failure ? 1 : 0, fStoppedByPeer ? 1 : 0};
    Send(done, 2, kGasMpiInt, 0, kTagDone);
    // A stop may cross the report: take everything up to rank 0's last word.
    for (;;) {
        const GasMpiStatus status = Probe(0, GAS_MPI_ANY);
        Receive(nullptr, 0, kGasMpiInt, 0, status.fTag);
        if (status.fTag == kTagFinal) break;
        if (status.fTag == kTagStop) StopByPeer();
    }
    if (failure) std::rethrow_exception(failure);
    if (fStop) throw RenderError("stopped: another rank failed");
}

std::vector<float> Job::RenderStill(const RefLoadedScene& scene, const RenderSettings& settings,
                                    RefInterrupter* interrupter) {
    const int32_t height = settings.fHeight;
    // Bands of whole rows, at least as many rows as a rank has threads.
    const int32_t bands = std::max(1, fRanks * kBandsPerRank);
    const int32_t rows =
        std::max({1, std::min(settings.fThreads, height), (height + bands - 1) / bands});
    std::vector<Unit> units;
    for (int32_t first = 0; first < height; first += rows)
        units.push_back(Unit{first, std::min(rows, height - first)});
    // Every rank holds a marker that the work is a still; only rank 0 the image.
    std::vector<float> image;
    float marker = 0.0f;
    if (fRank == 0) image.assign(size_t(settings.fWidth) * size_t(height) * 4, 0.0f);
    float* target = fRank == 0 ? image.data() : &marker;
    Work(std::move(units), "Rendering on " + std::to_string(fRanks) + " ranks", settings.fWidth,
         target, interrupter, [&](const Unit& unit, RefInterrupter* progress) {
             return RenderRows(scene, settings, unit.fFirst, unit.fCount, progress);
         });
    return image;
}

void Job::RenderFrames(RefLoadedScene& scene, const RenderSettings& settings,
                       const FrameRange& range, const std::string& pattern,
                       const ImageEncoding& encoding, RefInterrupter* interrupter,
                       bool (*abandon)()) {
    std::vector<Unit> units;
    for (int32_t frame = range.fFirst; frame <= range.fLast; ++frame)
        units.push_back(Unit{frame, 1});
    const int32_t frames = range.fLast - range.fFirst + 1;
    Work(std::move(units),
         "Rendering " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " on " +
             std::to_string(fRanks) + " ranks",
         settings.fWidth, nullptr, interrupter, [&](const Unit& unit, RefInterrupter* progress) {
             // The frame's values are applied from the keys alone, so a rank may
             // render any frames in any order and get the frames of a plain run.
             RenderSequence(scene, settings, FrameRange{unit.fFirst, unit.fFirst}, pattern,
                            encoding, progress, abandon);
             return std::vector<float>();
         });
}

// Render threads for this rank: the cores it may run on, shared with the other
// ranks of this machine that may run on any of them. The launcher may have bound
// each rank to cores of its own (Open MPI binds by default: to a core for up to
// two ranks, else to a socket), or left them all free to share the machine.
int32_t SharedCores() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) {
        CPU_ZERO(&mine);
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores && i < CPU_SETSIZE; ++i)
            CPU_SET(i, &mine);
    }
    // Room for every rank; those of this machine come first.
    std::vector<cpu_set_t> sets(static_cast<size_t>(std::max(1, gMpi->fSize())));
    const int32_t localRanks = gMpi->fGatherOnThisMachine(&mine, sizeof mine, sets.data());
    sets.resize(static_cast<size_t>(std::clamp<int32_t>(localRanks, 1, int32_t(sets.size()))));
    int sharing = 0;
    for (cpu_set_t& other : sets) {
        cpu_set_t both;
        CPU_AND(&both, &mine, &other);
        if (CPU_COUNT(&both) > 0) ++sharing;
    }
    return std::max(1, CPU_COUNT(&mine) / std::max(1, sharing));
}

} // namespace

std::unique_ptr<MpiJob> StartMpiJob(int* argc, char*** argv) {
    // Loaded into the global scope, as when linked: the MPI library's own
    // components, which it loads itself, may need its symbols.
    std::string error;
    gMpi = OpenCommandInterface<GasMpiInterface>(GAS_MPI_LIBRARY_FILE, GAS_MPI_ENTRY_POINT,
                                                 GAS_MPI_INTERFACE_VERSION, error, true);
    if (!gMpi) {
        // Before MPI starts there are no ranks yet: every process says it.
        Report(kExitFailure, "--mpi: " + error);
        return nullptr;
    }
    // Rank 0 deals from a thread of its own while its main thread renders; the
    // two never call MPI at the same time.
    const bool serialized = gMpi->fInit(argc, argv) != 0;
    const int rank = gMpi->fRank(), ranks = gMpi->fSize();
    if (!serialized) {
        if (rank == 0)
            std::fprintf(stderr, "gasrender: --mpi: the MPI library does not allow calls from "
                                 "more than one thread (MPI_THREAD_SERIALIZED)\n");
        gMpi->fFinalize();
        return nullptr;
    }
    auto job = std::make_unique<Job>(rank, ranks, SharedCores());
    gJob = job.get();
    ReportSink() = &CollectReport;
    return job;
}
