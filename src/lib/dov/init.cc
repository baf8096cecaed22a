#include "lib/dov/init.h"

#include "lib/dov/model.pb.h"
#include "lib/dov/runtime.h"

namespace dov {

ErrorValue ErrUnexpectedEOF;

namespace internal {
#define DOV_FILE(f)      \
  void InitTables_##f(); \
  base::Status Register_##f();
#include "lib/dov/files.inc"
#undef DOV_FILE
}  // namespace internal

namespace {

base::Status RunInit() {
  // Phase 1: tables and error values.
  ErrUnexpectedEOF.Set(base::ErrUnexpectedEOF());
#define DOV_FILE(f) internal::InitTables_##f();
#include "lib/dov/files.inc"
#undef DOV_FILE

  // Phase 2: registration.
#define DOV_FILE(f) ARV_CHECK(internal::Register_##f());
#include "lib/dov/files.inc"
#undef DOV_FILE

  // Phase 3: the platform aliases. The schema calls Arch 1 "i386"; the toolchain's word is "386".
  Arch_name[Arch_i386] = "386";
  Arch_value["386"] = Arch_i386;
  ArchiveFormat_value["tar.gz"] = ArchiveFormat_tgz;
  return {};
}

}  // namespace

base::Status Init() {
  static const base::Status result = RunInit();
  return result;
}

}  // namespace dov
