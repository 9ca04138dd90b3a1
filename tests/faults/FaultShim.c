/* Fault injection for whole-program tests, loaded with LD_PRELOAD.
 *
 * Counts the file-system calls a program makes on files under one folder and
 * makes the N-th of them fail: with EIO or ENOSPC, or (for reads and writes)
 * by moving only half the bytes, optionally followed by EIO/ENOSPC on the next
 * read or write of that file. Calls on other files (the dynamic loader, the
 * locale, libjpeg's set-up, standard error) are neither counted nor failed, so
 * that N walks through the program's own file work. The kind "stop" instead
 * stops the whole program (SIGSTOP) just before its N-th call, for a test
 * that kills it there.
 *
 * Set up either through the environment, for a program run as a child:
 *   MINIPIC_FAULT_DIR        absolute folder whose files are counted
 *   MINIPIC_FAULT_AT         N (0: count only)
 *   MINIPIC_FAULT_KIND       eio | enospc | short | short-eio | stop
 *   MINIPIC_FAULT_REPORT     file that receives "<calls counted> <faults injected>" at exit,
 *                            or, with "stop", the name of the call it stopped before
 *   MINIPIC_FAULT_NO_TMPFILE 1: unnamed files (open with O_TMPFILE) are refused with
 *                            EOPNOTSUPP, as on a file system without them (not counted)
 * or, inside a test process, through the minipic_fault_* functions below.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { KindEio = 0, KindEnospc = 1, KindShort = 2, KindShortEio = 3, KindHook = 4, KindStop = 5 };
enum { MaxFd = 65536 };

static char Dir[PATH_MAX];
static size_t DirLength;
static long At;
static int Kind;
static long Calls;
static long Fired;
static void (*Hook)(void);
static int NoTmpfile;
static unsigned char Tracked[MaxFd]; /* 1: counted file, 2: counted file whose next read/write fails */
static __thread int InHook;

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) \
    real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

/* ---- control ---- */

void minipic_fault_arm(const char* Folder, long N, int FaultKind)
{
    strncpy(Dir, Folder, sizeof Dir - 1);
    DirLength = strlen(Dir);
    while (DirLength > 1 && Dir[DirLength - 1] == '/')
        Dir[--DirLength] = '\0';
    __atomic_store_n(&Calls, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&Fired, 0, __ATOMIC_SEQ_CST);
    At = N;
    Kind = FaultKind;
}

void minipic_fault_disarm(void) { DirLength = 0; }
long minipic_fault_calls(void) { return __atomic_load_n(&Calls, __ATOMIC_SEQ_CST); }
long minipic_fault_fired(void) { return __atomic_load_n(&Fired, __ATOMIC_SEQ_CST); }
void minipic_fault_set_hook(void (*Function)(void)) { Hook = Function; }

static int KindFromName(const char* Name)
{
    if (!Name || strcmp(Name, "eio") == 0)
        return KindEio;
    if (strcmp(Name, "enospc") == 0)
        return KindEnospc;
    if (strcmp(Name, "short") == 0)
        return KindShort;
    if (strcmp(Name, "short-eio") == 0)
        return KindShortEio;
    if (strcmp(Name, "stop") == 0)
        return KindStop;
    return KindEio;
}

__attribute__((constructor)) static void FromEnvironment(void)
{
    const char* Dir = getenv("MINIPIC_FAULT_DIR");
    if (!Dir || Dir[0] != '/')
        return;
    const char* At = getenv("MINIPIC_FAULT_AT");
    minipic_fault_arm(Dir, At ? atol(At) : 0, KindFromName(getenv("MINIPIC_FAULT_KIND")));
    const char* Refuse = getenv("MINIPIC_FAULT_NO_TMPFILE");
    NoTmpfile = Refuse && strcmp(Refuse, "1") == 0;
}

static void WriteReport(const char* Text)
{
    const char* Name = getenv("MINIPIC_FAULT_REPORT");
    if (!Name)
        return;
    REAL(open);
    REAL(write);
    REAL(close);
    const int Fd = real_open(Name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0)
        return;
    const size_t N = strlen(Text);
    if (real_write(Fd, Text, N) != (ssize_t)N)
        abort();
    real_close(Fd);
}

__attribute__((destructor)) static void Report(void)
{
    if (!DirLength)
        return;
    char Text[64];
    snprintf(Text, sizeof Text, "%ld %ld\n", minipic_fault_calls(), minipic_fault_fired());
    WriteReport(Text);
}

/* ---- which calls count ---- */

static int Armed(void) { return DirLength != 0 && !InHook; }

static int UnderDir(const char* Path, int DirFd)
{
    if (!Armed() || !Path)
        return 0;
    if (Path[0] != '/') {
        if (DirFd != AT_FDCWD)
            return DirFd >= 0 && DirFd < MaxFd && Tracked[DirFd];
        char Cwd[PATH_MAX];
        if (!getcwd(Cwd, sizeof Cwd))
            return 0;
        return strncmp(Cwd, Dir, DirLength) == 0 && (Cwd[DirLength] == '/' || Cwd[DirLength] == '\0');
    }
    return strncmp(Path, Dir, DirLength) == 0 && (Path[DirLength] == '/' || Path[DirLength] == '\0');
}

static int IsTracked(int Fd) { return Armed() && Fd >= 0 && Fd < MaxFd && Tracked[Fd]; }

static void Track(int Fd)
{
    if (Fd >= 0 && Fd < MaxFd)
        Tracked[Fd] = 1;
}

/* Counts one call; true when this one is to fail (or, for the short kinds,
 * to be cut short). ReadOrWrite: whether the short kinds apply to the call;
 * they count reads and writes only. Call: its name, for the stop kind. */
static int Strike(int ReadOrWrite, const char* Call)
{
    const int ShortKind = Kind == KindShort || Kind == KindShortEio;
    if (ShortKind && !ReadOrWrite)
        return 0;
    const long N = __atomic_add_fetch(&Calls, 1, __ATOMIC_SEQ_CST);
    if (N != At)
        return 0;
    if (Kind == KindStop) {
        /* The report first: the test reads it while the program stands still. */
        char Text[64];
        snprintf(Text, sizeof Text, "stop %ld %s\n", N, Call);
        WriteReport(Text);
        raise(SIGSTOP);
        return 0;
    }
    if (Kind == KindHook) {
        InHook = 1;
        if (Hook)
            Hook();
        InHook = 0;
        __atomic_add_fetch(&Fired, 1, __ATOMIC_SEQ_CST);
        return 0;
    }
    __atomic_add_fetch(&Fired, 1, __ATOMIC_SEQ_CST);
    return 1;
}

static int Fail(int Reading)
{
    errno = Kind == KindEnospc || (Kind == KindShortEio && !Reading) ? ENOSPC : EIO;
    return -1;
}

/* A read or write on a tracked file: fails, is cut short, or goes through. */
static ssize_t Transfer(int Fd, size_t Count, int Reading, ssize_t (*Call)(int, size_t, void*), void* Context)
{
    if (!IsTracked(Fd))
        return Call(Fd, Count, Context);
    if (Tracked[Fd] == 2) {
        Tracked[Fd] = 1;
        __atomic_add_fetch(&Fired, 1, __ATOMIC_SEQ_CST);
        return Fail(Reading);
    }
    if (!Strike(1, Reading ? "read" : "write"))
        return Call(Fd, Count, Context);
    if (Kind == KindShort || Kind == KindShortEio) {
        if (Kind == KindShortEio)
            Tracked[Fd] = 2;
        return Call(Fd, Count > 1 ? Count / 2 : Count, Context);
    }
    return Fail(Reading);
}

/* ---- the calls ---- */

static int OpenCommon(int DirFd, const char* Path, int Flags, mode_t Mode, int At64)
{
    REAL(openat);
    const int Unnamed = (Flags & O_TMPFILE) == O_TMPFILE;
    const int Counted = UnderDir(Path, DirFd);
    if (Counted && Unnamed && NoTmpfile) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (Counted && Strike(0, Unnamed ? "open-tmpfile" : "open"))
        return Fail(0);
    (void)At64;
    const int Fd = real_openat(DirFd, Path, Flags, Mode);
    if (Counted)
        Track(Fd);
    return Fd;
}

static mode_t ModeArgument(int Flags, va_list Args)
{
    return (Flags & O_CREAT) || (Flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(Args, int) : 0;
}

int open(const char* Path, int Flags, ...)
{
    va_list A;
    va_start(A, Flags);
    const mode_t M = ModeArgument(Flags, A);
    va_end(A);
    return OpenCommon(AT_FDCWD, Path, Flags, M, 0);
}

int open64(const char* Path, int Flags, ...)
{
    va_list A;
    va_start(A, Flags);
    const mode_t M = ModeArgument(Flags, A);
    va_end(A);
    return OpenCommon(AT_FDCWD, Path, Flags, M, 1);
}

int openat(int DirFd, const char* Path, int Flags, ...)
{
    va_list A;
    va_start(A, Flags);
    const mode_t M = ModeArgument(Flags, A);
    va_end(A);
    return OpenCommon(DirFd, Path, Flags, M, 0);
}

int openat64(int DirFd, const char* Path, int Flags, ...)
{
    va_list A;
    va_start(A, Flags);
    const mode_t M = ModeArgument(Flags, A);
    va_end(A);
    return OpenCommon(DirFd, Path, Flags, M, 1);
}

/* glibc creates the file of mkostemp with its own internal open, which no
 * wrapper sees. */
static int MakeTemp(const char* Name, char* Template, int Flags)
{
    int (*Real)(char*, int) = (int (*)(char*, int))dlsym(RTLD_NEXT, Name);
    const int Counted = UnderDir(Template, AT_FDCWD);
    if (Counted && Strike(0, "mkostemp"))
        return Fail(0);
    const int Fd = Real(Template, Flags);
    if (Counted)
        Track(Fd);
    return Fd;
}

int mkostemp(char* Template, int Flags) { return MakeTemp("mkostemp", Template, Flags); }
int mkostemp64(char* Template, int Flags) { return MakeTemp("mkostemp64", Template, Flags); }
int mkstemp(char* Template) { return MakeTemp("mkostemp", Template, 0); }

static ssize_t DoRead(int Fd, size_t Count, void* Buffer)
{
    REAL(read);
    return real_read(Fd, Buffer, Count);
}

static ssize_t DoWrite(int Fd, size_t Count, void* Buffer)
{
    REAL(write);
    return real_write(Fd, Buffer, Count);
}

ssize_t read(int Fd, void* Buffer, size_t Count) { return Transfer(Fd, Count, 1, DoRead, Buffer); }
ssize_t write(int Fd, const void* Buffer, size_t Count) { return Transfer(Fd, Count, 0, DoWrite, (void*)Buffer); }

struct TPositioned {
    void* Buffer;
    off_t Offset;
};

static ssize_t DoPread(int Fd, size_t Count, void* Context)
{
    REAL(pread64);
    const struct TPositioned* P = Context;
    return real_pread64(Fd, P->Buffer, Count, P->Offset);
}

static ssize_t DoPwrite(int Fd, size_t Count, void* Context)
{
    REAL(pwrite64);
    const struct TPositioned* P = Context;
    return real_pwrite64(Fd, P->Buffer, Count, P->Offset);
}

ssize_t pread64(int Fd, void* Buffer, size_t Count, off_t Offset)
{
    struct TPositioned P = {Buffer, Offset};
    return Transfer(Fd, Count, 1, DoPread, &P);
}

ssize_t pwrite64(int Fd, const void* Buffer, size_t Count, off_t Offset)
{
    struct TPositioned P = {(void*)Buffer, Offset};
    return Transfer(Fd, Count, 0, DoPwrite, &P);
}

ssize_t pread(int Fd, void* Buffer, size_t Count, off_t Offset) { return pread64(Fd, Buffer, Count, Offset); }
ssize_t pwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) { return pwrite64(Fd, Buffer, Count, Offset); }

off_t lseek64(int Fd, off_t Offset, int Whence)
{
    REAL(lseek64);
    if (IsTracked(Fd) && Strike(0, "lseek"))
        return Fail(1);
    return real_lseek64(Fd, Offset, Whence);
}

off_t lseek(int Fd, off_t Offset, int Whence) { return lseek64(Fd, Offset, Whence); }

int fsync(int Fd)
{
    REAL(fsync);
    if (IsTracked(Fd) && Strike(0, "fsync"))
        return Fail(0);
    return real_fsync(Fd);
}

int fdatasync(int Fd)
{
    REAL(fdatasync);
    if (IsTracked(Fd) && Strike(0, "fdatasync"))
        return Fail(0);
    return real_fdatasync(Fd);
}

/* A failed close still releases the descriptor, as on Linux. */
int close(int Fd)
{
    REAL(close);
    const int Counted = IsTracked(Fd);
    if (Fd >= 0 && Fd < MaxFd)
        Tracked[Fd] = 0;
    /* The stop kind stops before the close (which ends an unnamed file),
     * the others fail after it. */
    if (Counted && Kind == KindStop)
        Strike(0, "close");
    const int Result = real_close(Fd);
    if (Counted && Kind != KindStop && Strike(0, "close"))
        return Fail(0);
    return Result;
}

int renameat2(int OldDir, const char* Old, int NewDir, const char* New, unsigned Flags)
{
    REAL(renameat2);
    if ((UnderDir(Old, OldDir) || UnderDir(New, NewDir)) && Strike(0, "renameat2"))
        return Fail(0);
    return real_renameat2(OldDir, Old, NewDir, New, Flags);
}

int renameat(int OldDir, const char* Old, int NewDir, const char* New)
{
    REAL(renameat);
    if ((UnderDir(Old, OldDir) || UnderDir(New, NewDir)) && Strike(0, "renameat"))
        return Fail(0);
    return real_renameat(OldDir, Old, NewDir, New);
}

int rename(const char* Old, const char* New)
{
    REAL(rename);
    if ((UnderDir(Old, AT_FDCWD) || UnderDir(New, AT_FDCWD)) && Strike(0, "rename"))
        return Fail(0);
    return real_rename(Old, New);
}

/* The name an unnamed file gets, with its source either a tracked
 * descriptor (AT_EMPTY_PATH) or /proc/self/fd/N of one. */
int linkat(int OldDir, const char* Old, int NewDir, const char* New, int Flags)
{
    REAL(linkat);
    int Counted = UnderDir(New, NewDir) || UnderDir(Old, OldDir);
    if (!Counted && (Flags & AT_EMPTY_PATH) && Old[0] == '\0')
        Counted = IsTracked(OldDir);
    if (Counted && Strike(0, "linkat"))
        return Fail(0);
    return real_linkat(OldDir, Old, NewDir, New, Flags);
}

int futimens(int Fd, const struct timespec Times[2])
{
    REAL(futimens);
    if (IsTracked(Fd) && Strike(0, "futimens"))
        return Fail(0);
    return real_futimens(Fd, Times);
}

/* The system takes a null Path (the descriptor itself), which the C
 * library's declaration does not allow for: the barrier keeps the compiler
 * from dropping the test. */
int utimensat(int DirFd, const char* Path, const struct timespec Times[2], int Flags)
{
    REAL(utimensat);
    __asm__("" : "+r"(Path));
    const int Counted = Path ? UnderDir(Path, DirFd) : IsTracked(DirFd);
    if (Counted && Strike(0, "utimensat"))
        return Fail(0);
    return real_utimensat(DirFd, Path, Times, Flags);
}
