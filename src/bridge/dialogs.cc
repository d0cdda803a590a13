/*
 * Passes dialog requests to an installed host and keeps a table of dialogs that a page answers
 * later. Dialogs hands out function values that build a DialogRequest and send it to whatever host
 * SetHost last installed. PendingDialogs pairs Open, which reserves an id, with Wait on a worker
 * thread and with Answer or FailAll from the page's side. One mutex and one condition variable
 * guard that table.
 */
#include "bridge/dialogs.h"

namespace quorvel::bridge {

void to_json(Json& j, const FileFilter& f) { j = Json{{"Display", f.Display}, {"Pattern", f.Pattern}}; }

void from_json(const Json& j, FileFilter& f) {
  // A missing key reads as an empty string instead of failing.
  f.Display = j.value("Display", "");
  f.Pattern = j.value("Pattern", "");
}

namespace {

// "10 minutes", or "250 ms" for a limit below a minute.
std::string LimitText(std::chrono::milliseconds limit) {
  // Below a minute the count is shown in milliseconds, e.g. "50 ms". Otherwise it is shown in
  // whole minutes, truncated, so the 10-minute default reads "10 minutes".
  if (limit < std::chrono::minutes(1)) return std::to_string(limit.count()) + " ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limit).count()) + " minutes";
}

}  // namespace

void Dialogs::SetHost(std::shared_ptr<DialogHost> host) {
  std::lock_guard lock(mu_);
  host_ = std::move(host);
}

Result<std::string> Dialogs::Show(const DialogRequest& request) {
  std::shared_ptr<DialogHost> host;
  {
    std::lock_guard lock(mu_);
    // The host is copied under the lock and called outside it. A slow dialog therefore blocks
    // neither SetHost nor other dialogs, and the copy keeps a replaced host alive until this call
    // returns.
    host = host_;
  }
  if (!host) return Fail("application not initialized");
  return host->Show(request);
}

DialogFunc Dialogs::SaveDialog(std::string title) {
  // Captures this, so the Dialogs object must outlive every function it hands out.
  return [this, title = std::move(title)](const std::string& default_name,
                                          const std::vector<FileFilter>& filters) {
    return Show({DialogRequest::Kind::kSave, title, default_name, filters, true});
  };
}

DialogFunc Dialogs::OpenDialog() {
  return [this](const std::string& title, const std::vector<FileFilter>& filters) {
    return Show({DialogRequest::Kind::kOpen, title, "", filters, false});
  };
}

int PendingDialogs::Open() {
  std::lock_guard lock(mu_);
  int id = next_id_++;
  // An empty optional marks a dialog that is still unanswered. Ids start at 1 and only grow.
  waiting_.emplace(id, std::nullopt);
  return id;
}

Result<std::string> PendingDialogs::Wait(int id) {
  std::unique_lock lock(mu_);
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return Fail("dialog {} is not waiting", id);
  // The predicate looks only at this dialog's entry. std::map iterators stay valid while other
  // dialogs are added or removed.
  bool settled = changed_.wait_for(lock, limit_, [&] { return it->second.has_value(); });
  Result<std::string> outcome =
      settled ? std::move(*it->second) : Fail("the dialog was not answered within {}", LimitText(limit_));
  // The entry is erased in every outcome, so a late Answer for this id returns false.
  waiting_.erase(it);
  return outcome;
}

bool PendingDialogs::Answer(int id, std::string path) {
  {
    std::lock_guard lock(mu_);
    auto it = waiting_.find(id);
    // A dialog that is already answered or failed keeps its first outcome.
    if (it == waiting_.end() || it->second.has_value()) return false;
    it->second = std::move(path);
  }
  // notify_all because every waiter shares one condition variable and each checks only its own
  // entry.
  changed_.notify_all();
  return true;
}

void PendingDialogs::FailAll(const std::string& reason) {
  {
    std::lock_guard lock(mu_);
    for (auto& [id, outcome] : waiting_) {
      // Dialogs already answered keep their answer. Ones opened but not yet waited on fail as soon
      // as Wait is called.
      if (!outcome) outcome = Fail("{}", reason);
    }
  }
  changed_.notify_all();
}

}  // namespace quorvel::bridge
