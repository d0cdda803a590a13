// Permission bits that bind the tests even when they run as root.
#pragma once

#include <linux/capability.h>

namespace quorvel::testing {

// While alive, the calling thread works without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so
// that a file of mode 000 cannot be read and a folder of mode 0500 not written, as for any
// other user. Other threads keep their rights; the destructor restores the thread's.
class WithoutFileOverride {
 public:
  WithoutFileOverride();
  ~WithoutFileOverride();
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

  // Whether the rights were dropped.
  bool ok() const { return ok_; }

 private:
  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
  bool ok_ = false;
};

}  // namespace quorvel::testing
