/*
 * Applies one load policy to the store files and gates writes on its outcome. LoadStoreFile reads
 * the file and treats a missing one as empty; an unparseable one is moved aside and logged, then
 * counts as success. StoreFile keeps Load's outcome, so Write, through Usable, refuses to replace
 * a file that did not load. loaded_ starts as a failure, so Load must come before Write.
 */
#include "platform/store_file.h"

#include <filesystem>

#include "core/log.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace quorvel::platform {

Status LoadStoreFile(const std::string& path, const StoreParser& parse) {
  Result<std::string> content = ReadWholeFile(path);
  if (!content) {
    // A missing file succeeds without calling parse.
    if (content.error().IsNotFound()) return {};
    return Fail(content.error());
  }
  Status parsed = parse(*content);
  if (parsed) return {};
  // The damaged file is renamed rather than deleted, so its content stays available after the
  // store starts empty.
  Result<std::string> backup = MoveAside(path);
  if (!backup) {
    // The file stays in place; the error names it and carries both the parse error and the
    // rename's cause.
    return Fail(Error::WithCause(path + " is damaged (" + parsed.error().message() +
                                     ") and could not be moved aside: " + backup.error().message(),
                                 backup.error()));
  }
  log::Warn("quorvel: " + std::filesystem::path(path).filename().string() +
                " was unparseable; backed up and starting empty",
            {{"file", path}, {"backup", *backup}, {"error", parsed.error().message()}});
  return {};
}

Status StoreFile::Load(const StoreParser& parse) {
  loaded_ = LoadStoreFile(path_, parse);
  return loaded_;
}

Status StoreFile::Usable() const {
  if (loaded_) return {};
  return Fail(Error::WithCause(
      path_ + " could not be read, so it is left untouched: " + loaded_.error().message(),
      loaded_.error()));
}

Status StoreFile::Write(std::string_view bytes) const {
  // A file that did not load is never overwritten, and nothing is created.
  if (Status usable = Usable(); !usable) return usable;
  return AtomicWriteFile(path_, bytes, 0600);
}

}  // namespace quorvel::platform
