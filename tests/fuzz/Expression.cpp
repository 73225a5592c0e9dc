// Arbitrary text as a formula: parsing never reads outside the text, and a formula that parses
// evaluates within its value stack, the same way every time.
#include "core/text/Expression.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

float Halve(float v) { return v * 0.5f; }
float Square(float v) { return v * v; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* const variables[] = {"x", "y", "z"};
    const GAME::Expression::Function functions[] = {Halve, Square};
    const char* const functionNames[] = {"half", "sq"};
    GAME::Expression expression;
    if (!expression.Initialize(text.c_str(), variables, 3, functions, functionNames, 2)) {
        if (expression.Evaluate(nullptr) != 0.0f)
            std::abort();
        return 0;
    }
    const float values[] = {1.5f, -2.0f, 1e30f};
    const float first = expression.Evaluate(values);
    const float second = expression.Evaluate(values);
    if (std::memcmp(&first, &second, sizeof first) != 0 && !(std::isnan(first) && std::isnan(second)))
        std::abort();
    return 0;
}
