// What the processor identification reads, replaceable so that tests can run
// it on a fixed machine.
#pragma once

#include <cstdint>

#include "qel/platform/Cpu.h"

namespace qel::detail {

class TCpuIdSource {
 public:
  virtual ~TCpuIdSource() = default;
  virtual bool IdSupported() const = 0;
  // The registers of a leaf (sub-leaf 0); the caller has checked the leaf.
  virtual TCpuIdRegs Execute(uint32_t Leaf) const = 0;
  virtual int32_t LogicalProcessors() const = 0;
};

// The processor itself.
const TCpuIdSource& ProcessorCpuIdSource();
// Makes Source the one read (nullptr: the processor) and returns the previous
// one; process-wide, meant for tests.
const TCpuIdSource* SetCpuIdSource(const TCpuIdSource* Source);

}  // namespace qel::detail
