// Library start-up; the numerics (and with them the foundation) start first.
namespace qel::numerics {
void Initialize();
}  // namespace qel::numerics

namespace qel::molec {
namespace {
const bool initialized = (numerics::Initialize(), true);
}  // namespace
}  // namespace qel::molec
