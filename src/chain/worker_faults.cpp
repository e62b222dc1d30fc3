#include "chain/worker_faults.h"

#include <cstdint>

#include "chain/processing_chain.h"
#include "platform/last_error.h"
#include "platform/threads.h"

namespace kalvora {

void format_exception_text(const char* status, uint32_t code, uint64_t address,
                           uint64_t read_write, uint64_t location) {
  // Offset-info: a fixed code address of this program, so that addresses in
  // a report can be related to the build.
  const auto offset_info = static_cast<unsigned long long>(
      reinterpret_cast<uintptr_t>(&format_exception_text));
  if (!status) status = "";
  if (code == kAccessViolationCode) {
    format_last_error("%s (Exception 0x%x at address 0x%llx, read/write=%lld, r/w location=0x%llx). Offset-info: 0x%llx",
                      status, code, static_cast<unsigned long long>(address),
                      static_cast<long long>(read_write), static_cast<unsigned long long>(location),
                      offset_info);
  } else {
    format_last_error("%s (Exception 0x%x at address 0x%llx). Offset-info: 0x%llx", status, code,
                      static_cast<unsigned long long>(address), offset_info);
  }
}

void note_worker_fault() {
  set_error_flag();
  increment_error_count();
}

void note_repeated_worker_fault() {
  set_error_flag();
  set_fatal_flag();
}

void ProcessingChain::on_worker_exception(int32_t w) {
  WorkerSlot& slot = worker_slots[w];
  int32_t& pos = fault_time_pos[w];
  const int32_t old = fault_times[w][pos];
  const int32_t now = clock_ms();
  fault_times[w][pos] = now;
  pos = pos + 1 == 10 ? 0 : pos + 1;
  fault_count[w] += 1;
  const uint32_t since_tenth_last = static_cast<uint32_t>(now) - static_cast<uint32_t>(old);
  if (since_tenth_last <= kRepeatedFaultWindowMs && fault_count[w] >= 10) {
    note_repeated_worker_fault();
  } else {
    note_worker_fault();
  }
  // The bookkeeping is complete before anyone is released, so the next
  // block's begin_block always sees the fault and re-creates the worker.
  worker_faulted[w].store(1);
  slot.skip_wait.store(1);
  slot.done_event.set();
}

}  // namespace kalvora
