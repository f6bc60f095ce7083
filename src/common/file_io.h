// Whole-file reads that refuse folders, FIFOs and devices, and crash-safe whole-file writes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

enum class FileRead { Ok, Missing, Failed };

// Cap of the small text files a run reads: game.toml and its overlays, the INI files and the
// one-line path files.
inline constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;

// Reads a regular file of at most max_size bytes into out. Missing: the path names nothing;
// Failed: it exists but is not a readable regular file within the cap (error says why), a link
// that leads nowhere included.
FileRead read_regular_file(const std::string& path, size_t max_size, std::string& out, std::string* error = nullptr);
FileRead read_regular_file(const std::string& path, size_t max_size, std::vector<u8>& out,
                           std::string* error = nullptr);

// Size of a regular file (a link to one counts), opened without blocking; false for anything
// else (missing, folder, FIFO, device).
bool regular_file_size(const std::string& path, u64& size);

// Reads at most count bytes from offset of a regular file into out (fewer when the file ends
// sooner). Missing and Failed as for read_regular_file.
FileRead read_regular_file_part(const std::string& path, u64 offset, size_t count, std::string& out);

// Writes data to a temporary file of its own beside path (write_synced_temporary), renames it
// over path, then syncs the folder. The old file stays whole until the new one is in place, and
// two writers of one file never rename each other's unfinished temporary; on failure the
// temporary file is removed. A target that exists but is not a regular file (nor a link to one) is
// refused: a FIFO, a device or a broken link is never replaced. A link to a regular file is
// written through (see resolve_write_target).
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// The one-line path files (rom.cfg, disc.cfg, bios.cfg): value and a line feed, written as
// above; an empty value deletes the file. A value holding a line break is refused (cut, it would
// name another file), and a file there that cannot be read back is neither replaced nor deleted.
bool write_path_file(const std::string& path, const std::string& value);
// The same for a file of several paths, one a line (disc.cfg of a disc set); no lines deletes.
bool write_path_lines(const std::string& path, const std::vector<std::string>& lines);

// The file a crash-safe write of path replaces: path itself when nothing or a regular file is
// there; for a symbolic link to a regular file, the file at the end of its chain (the temporary
// file goes beside that one, and the link stays). False, error filled, for anything else.
bool resolve_write_target(const std::string& path, std::string& target, std::string* error = nullptr);

// Creates path as a new file for writing (mode 0644), after removing whatever the name held: a
// FIFO left there cannot block the open, a planted link or device is replaced, never followed,
// and the exclusive create refuses anything put there since. The descriptor, or -1 (errno set).
// For files of a fixed name that no rename publishes; a crash-safe write takes
// create_temporary_file.
int create_fresh_file(const std::string& path);

// Creates a temporary file of this write's own: name (the target + ".tmp", as a rule) with
// ".<process id>.<random>" appended, made exclusively and never through a link (mode 0644); a
// name already taken is passed over for another. The descriptor, its name in tmp; or -1 (errno
// set, tmp the last name tried).
int create_temporary_file(const std::string& name, std::string& tmp);

// The same for a folder of this write's own (mode 0700), for files that must keep their own
// names until they are moved into place. True, its name in tmp; or false (errno set).
bool create_temporary_folder(const std::string& name, std::string& tmp);

// Removes the temporaries earlier writes left of name (name + ".<process id>.<random>", as
// create_temporary_file names them) whose writing process is gone: a writer killed before its
// rename leaves its file behind. Files of live processes, of this one and every other name stay.
// A temporary folder (create_temporary_folder) of a dead writer loses the regular files named in
// folder_files, then goes itself when nothing else is left in it.
void remove_dead_temporaries(const std::string& name, const std::vector<std::string>& folder_files = {});

// An advisory lock (flock) on "<file>.lock" beside the file a crash-safe write of path replaces,
// made when missing and left in place. Writers that read a file, change it and rename the result
// over it hold one from the read to the rename, so two never lose each other's change. Held while
// the object lives; held() is false when the lock file could not be opened or locked, and the
// writer then goes on unserialised.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The system's reason at the end of an error text of these readers and writers
// ("<path>: <what>: <reason>" -> "<reason>"); the whole text when it has no ": ".
std::string error_reason(const std::string& error);

// Whether a crash-safe write of target can make its temporary beside it: makes one as the
// writers do and removes it again. error gets "<target>: cannot create: <reason>" when not.
bool can_create_beside(const std::string& target, std::string* error = nullptr);

// The two halves, for writers whose rename step is their own: write data to a new temporary
// file and flush it to disk, the file removed again on failure (tmp still names it, for
// messages); flush the folder holding path after a rename into it. Where the folder allows, the
// file is written unnamed and gets its name (as create_temporary_file's) only once it is whole,
// so a writer killed on the way leaves nothing; the dead writers' temporaries of name are
// removed first (remove_dead_temporaries).
bool write_synced_temporary(const std::string& name, const void* data, size_t size, std::string& tmp,
                            std::string* error = nullptr);
void sync_parent_folder(const std::string& path);

// Writes data to path as a new file (create_fresh_file) and flushes it to disk, for a file of a
// fixed name that no rename follows.
bool write_synced_file(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

}  // namespace halvern
