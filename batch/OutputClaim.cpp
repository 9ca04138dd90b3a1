/*
 * Both kinds of claim test the disk first and then go through Reserve, all under one mutex, so
 * jobs sharing the object cannot be given the same name. Outside a dry run the claimed name exists
 * as a file from then on, and Release deletes it again.
 */
#include "batch/OutputClaim.h"

#include "jpeg/OutputName.h"

// Call with Mutex_ held: it reads and changes Reserved_ without locking.
TOutputClaimer::TCreate TOutputClaimer::Reserve(const std::string& Name, TFileError& Error)
{
    // In a dry run only this set shows earlier claims: with "a(1).jpg" reserved but not on disk,
    // the next claim moves on to "a(2).jpg".
    if (Reserved_.count(Name) != 0)
        return TCreate::Taken;
    if (!DryRun_) {
        switch (CreateFileExclusive(Name, Error)) {
        case TExclusiveCreate::Created: break;
        case TExclusiveCreate::Exists: return TCreate::Taken;
        case TExclusiveCreate::Failed: return TCreate::Failed;
        }
    }
    Reserved_.insert(Name);
    return TCreate::Created;
}

bool TOutputClaimer::ClaimNumbered(const std::string& Base, std::string& Name, std::string& Error, TFileError* Fault)
{
    const std::lock_guard<std::mutex> Lock(Mutex_);
    bool Failed = false;
    const std::string Claimed = FirstFreeOutputName(Base, [&](const std::string& Candidate) {
        if (FileExistsUtf8(Candidate))
            return TNameProbe::Taken;
        TFileError Reason;
        switch (Reserve(Candidate, Reason)) {
        case TCreate::Created: return TNameProbe::Free;
        case TCreate::Taken: return TNameProbe::Taken;
        case TCreate::Failed: break;
        }
        Error = "cannot be written: " + Candidate + ": " + Reason.Text;
        if (Fault != nullptr)
            *Fault = Reason;
        Failed = true;
        // Stop ends the search at the first real failure; Taken would go on to the next number.
        return TNameProbe::Stop;
    });
    if (!Claimed.empty()) {
        Name = Claimed;
        return true;
    }
    // An empty result without Failed means the numbers ran out; otherwise Error already holds the
    // reason.
    if (!Failed)
        Error = "no free output name: " + NumberedOutputName(Base, 1) + " to " +
                NumberedOutputName(Base, MaxOutputNumber) + " all exist";
    return false;
}

bool TOutputClaimer::ClaimExact(const std::string& Name, std::string& Error, TFileError* Fault)
{
    const std::lock_guard<std::mutex> Lock(Mutex_);
    TFileError Reason;
    if (FileExistsUtf8(Name)) {
        Error = "cannot be written: " + Name + " already exists";
        return false;
    }
    switch (Reserve(Name, Reason)) {
    case TCreate::Created: return true;
    case TCreate::Taken: Error = "cannot be written: " + Name + " already exists"; return false;
    case TCreate::Failed:
        Error = "cannot be written: " + Name + ": " + Reason.Text;
        if (Fault != nullptr)
            *Fault = Reason;
        return false;
    }
    return false;
}

void TOutputClaimer::Release(const std::string& Name)
{
    // A dry run created nothing, so a file found here is not the claim's. The name stays in
    // Reserved_, so this object does not hand it out again.
    if (!DryRun_)
        RemoveFileUtf8(Name);
}
