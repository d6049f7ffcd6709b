#pragma once

#include <filesystem>

// The system calls of the command-line export's output file. Each returns 0 or the
// system's error number (errno on POSIX systems, GetLastError() on Windows), which the
// file error texts know; a file is the int that platform/FileHandle.h writes and closes.
namespace verlanto {

// What is under an output name now.
struct OutputTarget {
    bool exists = false;
    bool folder = false;
    bool regular = false;      // a plain file; else a device or a pipe, written directly
    unsigned permissions = 0;  // of an existing file, for the file that replaces it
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
// Gives the new file the permissions of the one it replaces, where the system has them.
void CopyPermissions(int handle, unsigned permissions);
// Puts `from` in place of `to`, replacing a file of that name in one step.
int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file, whatever the outcome. Safe in a signal handler (no allocation, no lock).
void RemoveOutput(const std::filesystem::path::value_type* file) noexcept;
// The file to write for a C runtime descriptor (standard output is 1).
int OutputOfDescriptor(int descriptor);

}  // namespace verlanto
