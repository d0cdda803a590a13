#include "bridge/dialogs.h"

namespace quorvel::bridge {

void to_json(Json& j, const FileFilter& f) { j = Json{{"Display", f.Display}, {"Pattern", f.Pattern}}; }

void from_json(const Json& j, FileFilter& f) {
  f.Display = j.value("Display", "");
  f.Pattern = j.value("Pattern", "");
}

void Dialogs::SetHost(std::shared_ptr<DialogHost> host) {
  std::lock_guard lock(mu_);
  host_ = std::move(host);
}

Result<std::string> Dialogs::Show(const DialogRequest& request) {
  std::shared_ptr<DialogHost> host;
  {
    std::lock_guard lock(mu_);
    host = host_;
  }
  if (!host) return Fail("application not initialized");
  return host->Show(request);
}

DialogFunc Dialogs::SaveDialog(std::string title) {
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

}  // namespace quorvel::bridge
