#pragma once
// Claiming output names so that no two files of a batch, and no other
// program, end up writing to the same name, and nothing is overwritten.

#include <mutex>
#include <set>
#include <string>

#include "platform/FileIO.h"

class TOutputClaimer {
public:
    // In a dry run names are only reserved in memory; otherwise a claim
    // creates the file, empty and exclusively, and the safe save replaces it.
    explicit TOutputClaimer(bool DryRun) : DryRun_(DryRun) {}

    // The first "name(n).jpg" of Base, n from 1 to 999, that is free: no file
    // of that name exists (a folder does not count as one, as in the window)
    // and no other job holds it. A name that cannot be created because
    // something appeared there, or a folder stands there, is passed over.
    // False with Error when all 999 are taken or the folder cannot be written;
    // then Fault, when given, gets the system's error (none when all are taken).
    bool ClaimNumbered(const std::string& Base, std::string& Name, std::string& Error, TFileError* Fault = nullptr);

    // Exactly Name; false with Error when it exists or cannot be created.
    bool ClaimExact(const std::string& Name, std::string& Error, TFileError* Fault = nullptr);

    // Removes the empty file of a claim whose save failed.
    void Release(const std::string& Name);

private:
    enum class TCreate { Created, Taken, Failed };
    TCreate Reserve(const std::string& Name, TFileError& Error);

    const bool DryRun_;
    std::mutex Mutex_;
    std::set<std::string> Reserved_;
};
