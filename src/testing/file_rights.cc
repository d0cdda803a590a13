/*
 * Drops the two file-permission overrides from the calling thread's effective set for a scope,
 * keeping the full capability state to put back afterwards.
 */
#include "testing/file_rights.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::testing {
namespace {

// Pid 0 in the header addresses the calling thread.
__user_cap_header_struct Header() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }

}  // namespace

WithoutFileOverride::WithoutFileOverride() {
  auto header = Header();
  if (::syscall(SYS_capget, &header, saved_) != 0) return;
  __user_cap_data_struct dropped[_LINUX_CAPABILITY_U32S_3];
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) dropped[i] = saved_[i];
  dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  header = Header();
  ok_ = ::syscall(SYS_capset, &header, dropped) == 0;
}

WithoutFileOverride::~WithoutFileOverride() {
  // Nothing was changed unless the drop succeeded, and after a failed capget saved_ may still be
  // all zeros.
  if (!ok_) return;
  auto header = Header();
  ::syscall(SYS_capset, &header, saved_);
}

}  // namespace quorvel::testing
