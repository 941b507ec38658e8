#pragma once

#include "Diagnostic.h"
#include "GpibLibrary.h"

#include <cstdint>
#include <string>

// The NI-488.2 calls of the GPIB library installed on the system, loaded at run
// time so that the panel starts, and reports ERR on every call, without one. Why it
// could not be loaded goes to fnDiagnostic, once.
class GpibSystemLibrary final : public GpibLibrary
{
public:
    explicit GpibSystemLibrary(const char *strLibrary = "libgpib.so.0",
                               const Velk::DiagnosticFunction &fnDiagnostic = {});
    ~GpibSystemLibrary() override;

    GpibSystemLibrary(const GpibSystemLibrary &) = delete;
    GpibSystemLibrary &operator=(const GpibSystemLibrary &) = delete;

    // What the attempt to load the library at construction ended with.
    enum class LoadOutcome {
        Loaded,
        NotFound,  // the loader found no file of that name where it looks
        Unusable,  // it found one but could not load it: no library, or one for another machine
        LacksCall, // it loaded one that lacks a call the programs make
    };

    // True when the library and every call it needs were found.
    bool Loaded() const;
    LoadOutcome Outcome() const;
    // The file the loader opened or refused, by its path; empty when it found none, or did not say.
    const std::string &File() const;
    // Why the library is not loaded, as fnDiagnostic was told; empty when it is.
    const std::string &Failure() const;

    int ibfind(const char *strName) override;
    int ibconfig(int ud, int iOption, int iValue) override;
    int ibdev(int iBoardIndex, int iPad, int iSad, int iTimeout, int iSendEoi, int iEos) override;
    int ibln(int ud, int iPad, int iSad, short *pListener) override;
    int ibonl(int ud, int iOnline) override;
    int ibwrt(int ud, const void *pData, long lCount) override;
    int ibrd(int ud, void *pBuffer, long lCount) override;
    int ibrsp(int ud, char *pPollByte) override;
    int ibwait(int ud, int iMask) override;
    uint16_t ibsta() const override;
    int iberr() const override;
    long ibcntl() const override;
    bool ReadsIbConfig() const override;
    // The system's lock directory; a stand-in library for tests may name its own, or none.
    std::optional<std::string> ClaimDirectory() const override;
    std::string DeviceNode(int iMinor) const override;
    std::optional<std::string> BuiltInConfigurationFile() const override;

private:
    using FnIbfind = int (*)(const char *);
    using FnIbconfig = int (*)(int, int, int);
    using FnIbdev = int (*)(int, int, int, int, int, int);
    using FnIbln = int (*)(int, int, int, short *);
    using FnIbonl = int (*)(int, int);
    using FnIbwrt = int (*)(int, const void *, long);
    using FnIbrd = int (*)(int, void *, long);
    using FnIbrsp = int (*)(int, char *);
    using FnIbwait = int (*)(int, int);
    using FnThreadStatus = int (*)();

    // The name of a call the library lacks, or nothing when it has them all.
    const char *Resolve();
    // The call through the library, then its status; ERR on every call without the library.
    template <typename Fn, typename... Args>
    int Forward(Fn pFunction, Args... args);
    int Finish(int iResult);
    int Fail(int iErr);

    void *m_pLibrary = nullptr;
    LoadOutcome m_eOutcome = LoadOutcome::Loaded;
    std::string m_strFile;
    std::string m_strFailure;
    FnIbfind m_pIbfind = nullptr;
    FnIbconfig m_pIbconfig = nullptr;
    FnIbdev m_pIbdev = nullptr;
    FnIbln m_pIbln = nullptr;
    FnIbonl m_pIbonl = nullptr;
    FnIbwrt m_pIbwrt = nullptr;
    FnIbrd m_pIbrd = nullptr;
    FnIbrsp m_pIbrsp = nullptr;
    FnIbwait m_pIbwait = nullptr;
    using FnClaimDirectory = const char *(*)();
    FnClaimDirectory m_pClaimDirectory = nullptr;
    using FnDeviceNode = const char *(*)(int);
    FnDeviceNode m_pDeviceNode = nullptr;
    std::optional<std::string> m_strBuiltInConfiguration;
    FnThreadStatus m_pThreadIbsta = nullptr;
    const volatile int *m_pGlobalIbsta = nullptr;
    FnThreadStatus m_pThreadIberr = nullptr;
    const volatile int *m_pGlobalIberr = nullptr;
    FnThreadStatus m_pThreadIbcnt = nullptr;
    const volatile long *m_pGlobalIbcntl = nullptr;
    uint16_t m_iStatus = 0;
    int m_iError = Gpib::ENONE;
    long m_lCount = 0;
};
