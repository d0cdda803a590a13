// Native file dialogs as function values handed to services. The shell installs the host that
// shows them; before that every dialog fails with "application not initialized".
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::bridge {

// A file-type filter of a dialog, e.g. {"CSV files (*.csv)", "*.csv"}.
struct FileFilter {
  std::string Display;  // NOLINT(readability-identifier-naming): JSON keys are the field names
  std::string Pattern;  // NOLINT(readability-identifier-naming)
};
void to_json(Json& j, const FileFilter& f);
void from_json(const Json& j, FileFilter& f);

// What one dialog asks for.
struct DialogRequest {
  enum class Kind { kSave, kOpen };
  Kind kind = Kind::kSave;
  std::string title;
  std::string default_name;  // save dialogs only
  std::vector<FileFilter> filters;
  bool can_create_folders = false;
};

// Shows dialogs; implemented by the desktop window and by browser mode. Returns the chosen
// path, or "" when the user cancelled. Called from worker threads; blocks until answered.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  virtual Result<std::string> Show(const DialogRequest& request) = 0;
};

// (first argument, filters) → chosen path ("" when cancelled), error.
using DialogFunc =
    std::function<Result<std::string>(const std::string&, const std::vector<FileFilter>&)>;

// The dialog functions of start-up, bound to whatever host is installed at call time.
class Dialogs {
 public:
  // Installs (or, with nullptr, removes) the host. Thread-safe.
  void SetHost(std::shared_ptr<DialogHost> host);

  // A save dialog titled `title`; its argument is the default file name.
  DialogFunc SaveDialog(std::string title);
  // An open dialog for one file; its argument is the title.
  DialogFunc OpenDialog();

 private:
  Result<std::string> Show(const DialogRequest& request);

  std::mutex mu_;
  std::shared_ptr<DialogHost> host_;
};

// How long a dialog shown through a page waits for its answer before it fails.
inline constexpr std::chrono::minutes kDialogAnswerLimit{10};

// Dialogs handed to a page that answers them later (browser mode): each waits for its answer,
// for the page to go away, or for its time limit, and never longer. Thread-safe.
class PendingDialogs {
 public:
  explicit PendingDialogs(std::chrono::milliseconds limit = kDialogAnswerLimit) : limit_(limit) {}

  // Registers a new dialog; its id is what the page answers with.
  int Open();

  // Blocks until dialog `id` is answered (the chosen path, "" when cancelled), fails with the
  // reason given to FailAll, or fails once the time limit has passed. Forgets the dialog.
  Result<std::string> Wait(int id);

  // Answers dialog `id`; false when no such dialog is waiting.
  bool Answer(int id, std::string path);

  // Fails every waiting dialog with `reason`.
  void FailAll(const std::string& reason);

 private:
  std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  int next_id_ = 1;
  std::map<int, std::optional<Result<std::string>>> waiting_;
};

}  // namespace quorvel::bridge
