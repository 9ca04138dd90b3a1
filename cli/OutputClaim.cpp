/*
 * Hands out output names so that no two files of a batch get the same one and no existing file is
 * taken. A claim holds Mutex_ from the first probe to the reservation; outside a dry run it also
 * creates the file, which holds the name until the save. Release removes that file when the save
 * fails.
 */
#include "cli/OutputClaim.h"

#include "jpeg/OutputName.h"
#include "platform/FileIO.h"

TOutputClaimer::TCreate TOutputClaimer::Reserve(const std::string& Name, std::string& Error)
{
    // Reserve takes no lock itself: both claim methods call it with Mutex_ held. In a dry run no
    // file is created, so this set alone keeps two inputs from being given the same name.
    if (Reserved_.count(Name) != 0)
        return TCreate::Taken;
    if (!DryRun_) {
        TFileError error;
        switch (CreateFileExclusive(Name, error)) {
        case TExclusiveCreate::Created: break;
        case TExclusiveCreate::Exists: return TCreate::Taken;
        case TExclusiveCreate::Failed: Error = error.Text; return TCreate::Failed;
        }
    }
    Reserved_.insert(Name);
    return TCreate::Created;
}

bool TOutputClaimer::ClaimNumbered(const std::string& Base, std::string& Name, std::string& Error)
{
    const std::lock_guard<std::mutex> lock(Mutex_);
    // FirstFreeOutputName gives an empty name both after Stop and when the numbers run out; this
    // flag tells them apart and keeps the first error from being overwritten.
    bool failed = false;
    const std::string claimed = FirstFreeOutputName(Base, [&](const std::string& candidate) {
        if (FileExistsUtf8(candidate))
            return TNameProbe::Taken;
        std::string reason;
        switch (Reserve(candidate, reason)) {
        case TCreate::Created: return TNameProbe::Free;
        case TCreate::Taken: return TNameProbe::Taken;
        case TCreate::Failed: break;
        }
        Error = "cannot be written: " + candidate + ": " + reason;
        failed = true;
        return TNameProbe::Stop;
    });
    if (!claimed.empty()) {
        Name = claimed;
        return true;
    }
    if (!failed)
        Error = "no free output name: " + NumberedOutputName(Base, 1) + " to " +
                NumberedOutputName(Base, MaxOutputNumber) + " all exist";
    return false;
}

bool TOutputClaimer::ClaimExact(const std::string& Name, std::string& Error)
{
    const std::lock_guard<std::mutex> lock(Mutex_);
    std::string reason;
    if (FileExistsUtf8(Name)) {
        Error = "cannot be written: " + Name + " already exists";
        return false;
    }
    switch (Reserve(Name, reason)) {
    case TCreate::Created: return true;
    case TCreate::Taken: Error = "cannot be written: " + Name + " already exists"; return false;
    case TCreate::Failed: Error = "cannot be written: " + Name + ": " + reason; return false;
    }
    return false;
}

void TOutputClaimer::Release(const std::string& Name)
{
    // The name stays in Reserved_, so later claims in this run pass it over.
    if (!DryRun_)
        RemoveFileUtf8(Name);
}
