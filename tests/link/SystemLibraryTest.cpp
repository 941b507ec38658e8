#include "GpibSystemLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The stand-in library's own controls, reached through the same loaded copy.
class FakeControl
{
public:
    // dlopen on a file that is already loaded gives the same copy and counts one more user, so the
    // log and the knobs are shared with the wrapper. RTLD_LOCAL keeps names such as ibfind from
    // being visible to libraries loaded later.
    explicit FakeControl(const char *strPath) : pHandle(dlopen(strPath, RTLD_NOW | RTLD_LOCAL))
    {
        // Leaves the function pointers null, so Open() answers false; the other methods must not
        // be called then.
        if (pHandle == nullptr)
            return;
        pCalls = reinterpret_cast<const char *(*)()>(dlsym(pHandle, "FakeGpibCalls"));
        pReset = reinterpret_cast<void (*)()>(dlsym(pHandle, "FakeGpibReset"));
        pFail = reinterpret_cast<void (*)(const char *)>(dlsym(pHandle, "FakeGpibFail"));
        pSetStatus = reinterpret_cast<void (*)(int)>(dlsym(pHandle, "FakeGpibSetStatus"));
        // May stay null for a library without a global status, which is why Open() does not ask
        // for it.
        pGlobal = static_cast<int *>(dlsym(pHandle, "ibsta"));
        pReset();
    }
    ~FakeControl()
    {
        if (pHandle != nullptr)
            dlclose(pHandle);
    }
    FakeControl(const FakeControl &) = delete;
    FakeControl &operator=(const FakeControl &) = delete;

    bool Open() const { return pHandle && pCalls && pReset && pFail && pSetStatus; }
    std::string Calls() const { return pCalls(); }
    void Reset() const { pReset(); }
    void Fail(const char *strCall) const { pFail(strCall); }
    void SetStatus(int iStatus) const { pSetStatus(iStatus); }
    int *Global() const { return pGlobal; }

private:
    void *pHandle;
    const char *(*pCalls)() = nullptr;
    void (*pReset)() = nullptr;
    void (*pFail)(const char *) = nullptr;
    void (*pSetStatus)(int) = nullptr;
    int *pGlobal = nullptr;
};

// Status the stand-in reports on success: bits above the low 16 must not reach ibsta().
constexpr int iSuccessStatus = 0x10000 | Gpib::SRQI | Gpib::CMPL;
// The low 16 bits of the value above, without 0x10000; ibsta() returns a uint16_t.
constexpr uint16_t iSuccessSta = Gpib::SRQI | Gpib::CMPL;

struct CallCase
{
    const char *strName;
    std::function<int(GpibLibrary &)> fnCall;
    const char *strLog;
    int iResult; // on success
};

const std::vector<CallCase> &Calls()
{
    static const std::vector<CallCase> aCalls = {
        {"ibfind", [](GpibLibrary &gpib) { return gpib.ibfind("GPIB2"); }, "ibfind(GPIB2);", 3},
        {"ibconfig", [](GpibLibrary &gpib) { return gpib.ibconfig(3, Gpib::IbcAUTOPOLL, 0); }, "ibconfig(3,7,0);",
         iSuccessStatus},
        {"ibdev", [](GpibLibrary &gpib) { return gpib.ibdev(2, 7, 0, Gpib::T1s, 1, 0x140A); },
         "ibdev(2,7,0,11,1,5130);", 23},
        {"ibln",
         [](GpibLibrary &gpib) {
             short iListener = 0;
             return gpib.ibln(23, 7, 0, &iListener);
         },
         "ibln(23,7,0);", iSuccessStatus},
        {"ibonl", [](GpibLibrary &gpib) { return gpib.ibonl(23, 0); }, "ibonl(23,0);", iSuccessStatus},
        {"ibwrt", [](GpibLibrary &gpib) { return gpib.ibwrt(23, "A1RS", 4); }, "ibwrt(23,A1RS,4);", iSuccessStatus},
        {"ibrd",
         [](GpibLibrary &gpib) {
             char aBuffer[16];
             return gpib.ibrd(23, aBuffer, sizeof aBuffer);
         },
         "ibrd(23,16);", iSuccessStatus},
        {"ibrsp",
         [](GpibLibrary &gpib) {
             char iPoll = 0;
             return gpib.ibrsp(23, &iPoll);
         },
         "ibrsp(23);", iSuccessStatus},
        {"ibwait", [](GpibLibrary &gpib) { return gpib.ibwait(2, 0); }, "ibwait(2,0);", iSuccessStatus},
    };
    return aCalls;
}

struct Variant
{
    const char *strName;
    const char *strPath;
    // True for the build that has both a thread status and globals: it returns from a failing call
    // before it touches the globals.
    bool bStaleGlobal; // the global keeps its old value when a call fails
};

void PrintTo(const Variant &variant, std::ostream *pStream)
{
    *pStream << variant.strName;
}

class LoadedLibrary : public testing::TestWithParam<Variant>
{
protected:
    FakeControl fake{GetParam().strPath};
    GpibSystemLibrary gpib{GetParam().strPath};
};

TEST_P(LoadedLibrary, PassesEveryCallThroughWithItsResultAndStatus)
{
    ASSERT_TRUE(fake.Open());
    ASSERT_TRUE(gpib.Loaded());
    for (const CallCase &call : Calls()) {
        SCOPED_TRACE(call.strName);
        fake.Reset();
        fake.SetStatus(iSuccessStatus);
        EXPECT_EQ(call.fnCall(gpib), call.iResult);
        EXPECT_EQ(fake.Calls(), call.strLog);
        EXPECT_EQ(gpib.ibsta(), iSuccessSta);
    }
}

TEST_P(LoadedLibrary, FailingCallEndsWithErr)
{
    for (const CallCase &call : Calls()) {
        SCOPED_TRACE(call.strName);
        fake.Reset();
        fake.Fail(call.strName);
        call.fnCall(gpib);
        EXPECT_EQ(fake.Calls(), call.strLog);
        EXPECT_EQ(gpib.ibsta(), Gpib::ERR);
        EXPECT_EQ(gpib.iberr(), Gpib::ENEB);
        EXPECT_EQ(gpib.ibcntl(), 6);
        if (GetParam().bStaleGlobal) {
            ASSERT_NE(fake.Global(), nullptr);
            EXPECT_EQ(*fake.Global(), 0) << "the stand-in no longer shows the stale global";
        }
    }
}

TEST_P(LoadedLibrary, OutputsReachTheCaller)
{
    short iListener = 0;
    gpib.ibln(23, 7, 0, &iListener);
    EXPECT_NE(iListener, 0);

    char aBuffer[8];
    // Filled with spaces so that bytes beyond the reply can be told apart: three are stored and
    // five must stay as they were.
    std::memset(aBuffer, ' ', sizeof aBuffer);
    gpib.ibrd(23, aBuffer, sizeof aBuffer);
    EXPECT_EQ(std::string(aBuffer, sizeof aBuffer), "42\n     ");

    char iPoll = 0;
    gpib.ibrsp(23, &iPoll);
    // The cast is needed because 0xC1 is negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(iPoll), 0xC1);
}

INSTANTIATE_TEST_SUITE_P(StatusSources, LoadedLibrary,
                         testing::Values(Variant{"ThreadIbsta", FAKEGPIB_THREAD, true},
                                         Variant{"GlobalOnly", FAKEGPIB_GLOBAL, false}),
                         [](const testing::TestParamInfo<Variant> &info) { return std::string(info.param.strName); });

TEST(GpibSystemLibraryAddress, IbdevRefusesAddressesOutsideZeroToThirty)
{
    struct AddressCase
    {
        int iPad;
        bool bPassed;
    };
    const AddressCase aCases[] = {{-1, false}, {31, false}, {0, true}, {30, true}};

    FakeControl fake(FAKEGPIB_THREAD);
    GpibSystemLibrary gpib(FAKEGPIB_THREAD);
    ASSERT_TRUE(fake.Open());
    for (const AddressCase &address : aCases) {
        SCOPED_TRACE(address.iPad);
        fake.Reset();
        const int iResult = gpib.ibdev(0, address.iPad, 0, Gpib::T1s, 1, 0x140A);
        if (address.bPassed) {
            EXPECT_EQ(iResult, 16 + address.iPad);
            EXPECT_EQ(fake.Calls(), "ibdev(0," + std::to_string(address.iPad) + ",0,11,1,5130);");
            EXPECT_EQ(gpib.ibsta() & Gpib::ERR, 0);
        } else {
            EXPECT_EQ(iResult, -1);
            EXPECT_EQ(fake.Calls(), "");
            EXPECT_EQ(gpib.ibsta(), Gpib::ERR);
        }
    }
}

struct BrokenCase
{
    const char *strName;
    const char *strPath;
    const char *strDiagnostic; // how the one line written at loading begins
    GpibSystemLibrary::LoadOutcome eOutcome;
    bool bFileKnown; // whether the loader names the file it refused
};

void PrintTo(const BrokenCase &broken, std::ostream *pStream)
{
    *pStream << broken.strName;
}

class BrokenLibrary : public testing::TestWithParam<BrokenCase>
{
};

// The failure is told once, at loading, and kept for Failure(). ERR stands before the first call
// is made, and later calls give -1 with ENOLIB.
TEST_P(BrokenLibrary, EveryCallEndsWithErrAndReachesNothing)
{
    FakeControl fake(GetParam().strPath);
    std::vector<std::string> aLines;
    GpibSystemLibrary gpib(GetParam().strPath, [&aLines](const std::string &strLine) { aLines.push_back(strLine); });
    ASSERT_EQ(aLines.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the line may be the loader's own
    // wording.
    EXPECT_EQ(aLines.front().rfind(GetParam().strDiagnostic, 0), 0u) << aLines.front();
    EXPECT_EQ(gpib.Failure(), aLines.front());
    EXPECT_EQ(gpib.Outcome(), GetParam().eOutcome);
    EXPECT_EQ(gpib.File(), GetParam().bFileKnown ? GetParam().strPath : "");
    EXPECT_FALSE(gpib.Loaded());
    EXPECT_EQ(gpib.ibsta(), Gpib::ERR);
    for (const CallCase &call : Calls()) {
        SCOPED_TRACE(call.strName);
        EXPECT_EQ(call.fnCall(gpib), -1);
        EXPECT_EQ(gpib.ibsta(), Gpib::ERR);
        EXPECT_EQ(gpib.iberr(), Gpib::ENOLIB);
    }
    // A library that lacks only ibwait or a status can still be opened by FakeControl, so its
    // empty log proves that not even the calls it does have were passed on.
    if (fake.Open()) {
        EXPECT_EQ(fake.Calls(), "");
    }
}

// Two files are refused by the loader and two load but lack something the wrapper needs. Only the
// absent file leaves File() empty.
INSTANTIATE_TEST_SUITE_P(
    Libraries, BrokenLibrary,
    testing::Values(BrokenCase{"Absent", FAKEGPIB_MISSING,
                               "cannot load the GPIB library: " FAKEGPIB_MISSING ": cannot open",
                               GpibSystemLibrary::LoadOutcome::NotFound, false},
                    BrokenCase{"NoLibrary", FAKEGPIB_TEXT, "cannot load the GPIB library: " FAKEGPIB_TEXT ": ",
                               GpibSystemLibrary::LoadOutcome::Unusable, true},
                    BrokenCase{"WithoutIbwait", FAKEGPIB_NOIBWAIT,
                               "the GPIB library " FAKEGPIB_NOIBWAIT " is not usable: it has no ibwait",
                               GpibSystemLibrary::LoadOutcome::LacksCall, true},
                    BrokenCase{"WithoutStatus", FAKEGPIB_NOSTATUS,
                               "the GPIB library " FAKEGPIB_NOSTATUS " is not usable: it has no status word",
                               GpibSystemLibrary::LoadOutcome::LacksCall, true}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return std::string(info.param.strName); });

// RTLD_NOLOAD gives a handle only if the file is already loaded and loads nothing itself. That
// handle still counts as a user, so it has to be closed or the probe would keep the library in
// memory.
bool StillLoaded(const char *strPath)
{
    void *pHandle = dlopen(strPath, RTLD_NOW | RTLD_NOLOAD);
    if (pHandle != nullptr)
        dlclose(pHandle);
    return pHandle != nullptr;
}

TEST(GpibSystemLibraryDiagnostic, ALoadedLibraryWritesNothing)
{
    std::vector<std::string> aLines;
    GpibSystemLibrary gpib(FAKEGPIB_THREAD, [&aLines](const std::string &strLine) { aLines.push_back(strLine); });
    EXPECT_TRUE(gpib.Loaded());
    EXPECT_TRUE(aLines.empty());
    EXPECT_EQ(gpib.Outcome(), GpibSystemLibrary::LoadOutcome::Loaded);
    EXPECT_EQ(gpib.File(), FAKEGPIB_THREAD);
    EXPECT_EQ(gpib.Failure(), "");
}

// No FakeControl is used here, since its own handle would keep the library loaded. The second half
// shows that an unusable library is let go while its wrapper object still exists, not only at its
// destruction.
TEST(GpibSystemLibraryLifetime, LibraryIsUnloadedWhenDoneWithIt)
{
    {
        GpibSystemLibrary gpib(FAKEGPIB_THREAD);
        EXPECT_TRUE(StillLoaded(FAKEGPIB_THREAD));
    }
    EXPECT_FALSE(StillLoaded(FAKEGPIB_THREAD));

    GpibSystemLibrary broken(FAKEGPIB_NOIBWAIT);
    EXPECT_FALSE(StillLoaded(FAKEGPIB_NOIBWAIT));
}

} // namespace
