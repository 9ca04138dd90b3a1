// Faults of the Windows file calls themselves, injected under the file layer:
// the program's import table is pointed at stand-ins for ReadFile and
// WriteFile that fail, deliver part of the bytes or end early on chosen calls.
// A load must then fail with the caller's stream as it was; a save must fail
// with the old file whole and no temporary file left.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/TestUtil.h"
#include "platform/FileIO.h"

using testutil::Bytes;

namespace {

// Points the import of Kernel32's Name in this program at Hook for the
// guard's lifetime. The file layer is linked into the program, so its calls
// go through this table.
class TImportHook {
public:
    TImportHook(const char* Name, void* Hook)
    {
        auto* Base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
        const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
        const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(Base + Dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& Imports = Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* Dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(Base + Imports.VirtualAddress); Dll->Name; ++Dll) {
            auto* Names = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Dll->OriginalFirstThunk);
            auto* Slots = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Dll->FirstThunk);
            for (; Names->u1.AddressOfData != 0; ++Names, ++Slots) {
                if (IMAGE_SNAP_BY_ORDINAL(Names->u1.Ordinal))
                    continue;
                const auto* ByName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(Base + Names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(ByName->Name), Name) != 0)
                    continue;
                Slot_ = &Slots->u1.Function;
                Original_ = reinterpret_cast<void*>(*Slot_);
                Set(Hook);
                return;
            }
        }
    }
    ~TImportHook()
    {
        if (Slot_)
            Set(Original_);
    }
    TImportHook(const TImportHook&) = delete;
    TImportHook& operator=(const TImportHook&) = delete;

    bool Found() const { return Slot_ != nullptr; }
    void* Original() const { return Original_; }

private:
    void Set(void* Target)
    {
        DWORD Protection = 0;
        VirtualProtect(Slot_, sizeof *Slot_, PAGE_READWRITE, &Protection);
        *Slot_ = reinterpret_cast<ULONG_PTR>(Target);
        VirtualProtect(Slot_, sizeof *Slot_, Protection, &Protection);
    }

    ULONG_PTR* Slot_ = nullptr;
    void* Original_ = nullptr;
};

// What the stand-in does on one call; calls past the script are passed on.
enum class TAct {
    Pass,    // the real call
    Half,    // the real call for half the bytes asked
    OneByte, // one byte more than the file has: it grew
    End,     // success with no bytes: the file ended early
    Fail,    // failure with the script's error code
};

struct TScript {
    std::vector<TAct> Acts;
    DWORD Code = 0;
    size_t Calls = 0;

    TAct Next() { return Calls < Acts.size() ? Acts[Calls++] : (++Calls, TAct::Pass); }
};

TScript Script;
decltype(&ReadFile) RealRead = nullptr;
decltype(&WriteFile) RealWrite = nullptr;

BOOL WINAPI ScriptedRead(HANDLE File, LPVOID Buffer, DWORD Want, LPDWORD Got, LPOVERLAPPED Overlapped)
{
    switch (Script.Next()) {
    case TAct::Pass: return RealRead(File, Buffer, Want, Got, Overlapped);
    case TAct::Half: return RealRead(File, Buffer, Want / 2, Got, Overlapped);
    case TAct::OneByte:
        static_cast<uint8_t*>(Buffer)[0] = 0x42;
        *Got = 1;
        return TRUE;
    case TAct::End: *Got = 0; return TRUE;
    case TAct::Fail: break;
    }
    *Got = 0;
    SetLastError(Script.Code);
    return FALSE;
}

BOOL WINAPI ScriptedWrite(HANDLE File, LPCVOID Buffer, DWORD Want, LPDWORD Put, LPOVERLAPPED Overlapped)
{
    switch (Script.Next()) {
    case TAct::Pass: return RealWrite(File, Buffer, Want, Put, Overlapped);
    case TAct::Half: return RealWrite(File, Buffer, Want / 2, Put, Overlapped);
    case TAct::OneByte: return RealWrite(File, Buffer, 1, Put, Overlapped);
    case TAct::End: *Put = 0; return TRUE;
    case TAct::Fail: break;
    }
    *Put = 0;
    SetLastError(Script.Code);
    return FALSE;
}

struct TCase {
    const char* Name;
    std::vector<TAct> Acts;
    DWORD Code;
    TFileStep Step;
    TFileFault Fault;
};

} // namespace

TEST(WindowsFaults, AFailedOrShortReadLeavesTheStreamAsItWas)
{
    testutil::TTempDir Dir;
    const std::string Name = testutil::Utf8(Dir / "photo.jpg");
    testutil::WriteFile(Dir / "photo.jpg", testutil::Pattern(3000));
    // The load asks for the whole file in one read, then for one byte more.
    const TCase Cases[] = {
        {"the first read fails", {TAct::Fail}, ERROR_READ_FAULT, TFileStep::Read, TFileFault::DeviceError},
        {"part arrives, then the read fails", {TAct::Half, TAct::Fail}, ERROR_CRC, TFileStep::Read, TFileFault::Other},
        {"part arrives, then the file ends", {TAct::Half, TAct::End}, 0, TFileStep::None, TFileFault::Other},
        {"the read past the end fails", {TAct::Pass, TAct::Fail}, ERROR_READ_FAULT, TFileStep::Read,
         TFileFault::DeviceError},
        {"a byte past the end: the file grew", {TAct::Pass, TAct::OneByte}, 0, TFileStep::None, TFileFault::Other},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        testutil::Fill(Stream, {1, 2, 3});
        TFileError Error;
        bool Loaded = true;
        {
            Script = {C.Acts, C.Code};
            TImportHook Hook("ReadFile", reinterpret_cast<void*>(&ScriptedRead));
            ASSERT_TRUE(Hook.Found());
            RealRead = reinterpret_cast<decltype(&ReadFile)>(Hook.Original());
            Loaded = LoadFileToStream(Stream, Name, Error);
        }
        EXPECT_FALSE(Loaded);
        EXPECT_GE(Script.Calls, C.Acts.size()) << "the load did not reach the fault";
        EXPECT_EQ(testutil::StreamBytes(Stream), (Bytes{1, 2, 3}));
        EXPECT_EQ(Error.Step, C.Step) << Error.Message();
        EXPECT_EQ(Error.SystemCode, int(C.Code)) << Error.Message();
        EXPECT_EQ(Error.Fault(), C.Fault) << Error.Message();
        if (C.Step == TFileStep::None) {
            EXPECT_EQ(Error.Message(), "the file changed while it was read");
        }
    }
    // Without faults the same load delivers the file.
    TMemoryStream Stream;
    EXPECT_TRUE(LoadFileToStream(Stream, Name));
    EXPECT_EQ(testutil::StreamBytes(Stream), testutil::Pattern(3000));
}

TEST(WindowsFaults, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    testutil::TTempDir Dir;
    const std::string Name = testutil::Utf8(Dir / "photo.jpg");
    const Bytes Old = testutil::Pattern(3000, 1);
    const TCase Cases[] = {
        {"the first write fails: disk full", {TAct::Fail}, ERROR_DISK_FULL, TFileStep::Write, TFileFault::DiskFull},
        {"part is written, then the disk is full", {TAct::Half, TAct::Fail}, ERROR_DISK_FULL, TFileStep::Write,
         TFileFault::DiskFull},
        {"the device fails", {TAct::Fail}, ERROR_WRITE_FAULT, TFileStep::Write, TFileFault::DeviceError},
        {"the write takes no bytes and gives no reason", {TAct::End}, 0, TFileStep::Write, TFileFault::DeviceError},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        testutil::WriteFile(Dir / "photo.jpg", Old);
        TMemoryStream Source;
        testutil::Fill(Source, testutil::Pattern(5000, 2));
        TFileError Error;
        bool Saved = true;
        {
            Script = {C.Acts, C.Code};
            TImportHook Hook("WriteFile", reinterpret_cast<void*>(&ScriptedWrite));
            ASSERT_TRUE(Hook.Found());
            RealWrite = reinterpret_cast<decltype(&WriteFile)>(Hook.Original());
            Saved = SaveStreamToFile(Source, Name, Error);
        }
        EXPECT_FALSE(Saved);
        EXPECT_GE(Script.Calls, C.Acts.size()) << "the save did not reach the fault";
        EXPECT_EQ(Error.Step, C.Step) << Error.Message();
        EXPECT_EQ(Error.Fault(), C.Fault) << Error.Message();
        EXPECT_EQ(testutil::ReadFile(Dir / "photo.jpg"), Old);
        EXPECT_EQ(testutil::FolderNames(Dir.Path()), std::vector<std::string>{"photo.jpg"});
    }
}
