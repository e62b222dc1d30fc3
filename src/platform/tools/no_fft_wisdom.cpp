// No built wisdom: the table's plans are searched for at start-up.
#include "platform/fft_wisdom.h"

namespace kalvora {

const char kBuiltFftWisdomFingerprint[] = "";
const char kBuiltFftWisdom[] = "";
const char kRecordedFftPlans[] = "";

}  // namespace kalvora
