#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The system calls of the command-line export's output file. Each returns 0 or the
// system's error number (errno on POSIX systems, GetLastError() on Windows), which the
// file error texts know; a file is the int that platform/FileHandle.h writes and closes.
namespace verlanto {

// What is under an output name now.
struct OutputTarget {
    bool exists = false;
    bool folder = false;
    bool regular = false;         // a plain file; else a device or a pipe, written directly
    unsigned permissions = 0;     // of an existing file, for the file that replaces it
    long owner = -1, group = -1;  // of an existing file where the system has them
};

// A missing file is no error: `exists` stays false.
int ExamineOutput(const std::filesystem::path& file, OutputTarget& target);
// The error of a name that is a folder, and of a folder in the path that is none.
int IsAFolderError();
int NotAFolderError();
// Whether an existing file may be written.
int CheckWritable(const std::filesystem::path& file);
// Whether `folder` exists and is a folder.
int CheckFolder(const std::filesystem::path& folder);
// Opens an existing device or pipe for writing.
int OpenExistingOutput(const std::filesystem::path& file, int& handle);
// Creates `file` as a new file for writing; never opens one that is there.
int CreateNewOutput(const std::filesystem::path& file, int& handle);
// Gives the new file the owner, group and permissions of the one it replaces, as far as
// this user may give them (an owner or group the user may not give away stays the user's).
void CopyOwnership(int handle, const OutputTarget& target);
// Writes what the system holds of the file to the disk.
int SyncFile(int handle);
// Writes the folder's entries to the disk, so that a rename in it outlasts a power loss.
// Where the rename itself is written through (Windows), there is nothing to do.
int SyncFolder(const std::filesystem::path& folder);
// Puts `from` in place of `to`, replacing a file of that name in one step.
int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file, whatever the outcome. Safe in a signal handler (no allocation, no lock).
void RemoveOutput(const std::filesystem::path::value_type* file) noexcept;
// The file to write for a C runtime descriptor (standard output is 1).
int OutputOfDescriptor(int descriptor);

// A file for a library that writes by name: made in `folder`, read and written through
// `handle`, and opened by the library as `name`. Where the system can, it has no name in
// the folder at all (`name` reaches it through the process's open files), so that nothing
// of it outlives the process, however that ends; elsewhere `name` is a hidden file named
// `fallback`, which the caller removes. `named` tells which.
int CreateScratchFile(const std::filesystem::path& folder, const std::filesystem::path& fallback,
                      int& handle, std::filesystem::path& name, bool& named);
// Reads up to `size` bytes at `offset`; `read` is 0 at the end of the file.
int ReadFileAt(int handle, char* data, std::size_t size, std::uint64_t offset, std::size_t& read);

// Whether a process of that number is running (or may be: one that cannot be asked counts
// as running), for telling a temporary file of a stopped run from one being written.
bool ProcessRunning(unsigned long processId);

}  // namespace verlanto
