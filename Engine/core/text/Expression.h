#pragma once

#include "core/EngineApi.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace GAME {

// An arithmetic formula, parsed once and evaluated many times for different values of its named
// variables. The formula may hold decimal numbers (no sign, no exponent), the host's variables and
// one-argument functions, the built-ins abs, sin, cos, sqrt and pi, + - * /, unary minus and
// parentheses. At most eight values may be pending at once.
//
// Initialize from one thread; Evaluate is const, allocates nothing and may run on any number of
// threads at once.
class GAME_API Expression {
public:
    using Function = float (*)(float);

    enum Operator : std::uint32_t {
        OPERATOR_ADD = 0,
        OPERATOR_SUBTRACT = 1,
        OPERATOR_MULTIPLY = 2,
        OPERATOR_DIVIDE = 3,
        OPERATOR_NEGATE = 4,
        OPERATOR_ABS = 5,
        OPERATOR_SIN = 6,
        OPERATOR_COS = 7,
        OPERATOR_SQRT = 8,
        OPERATOR_PI = 9,
        // Only ever on the parser's operator stack.
        OPERATOR_OPEN_PARENTHESIS = 10,
    };

    // One step of the postfix program.
    struct Token {
        enum Kind : std::uint32_t { OPERATOR = 0, CONSTANT = 1, VARIABLE = 2, FUNCTION = 3 };

        explicit Token(Operator op) : kind(OPERATOR) { value.op = op; }
        explicit Token(float constant) : kind(CONSTANT) { value.constant = constant; }
        explicit Token(std::uint32_t variable) : kind(VARIABLE) { value.variable = variable; }
        explicit Token(Function function) : kind(FUNCTION) { value.function = function; }

        Kind kind;
        union {
            Operator op;
            float constant;
            std::uint32_t variable;
            Function function;
        } value;
    };

    // The depth of the value stack.
    static constexpr int MAX_VALUES = 8;

    Expression() = default;
    virtual ~Expression() = default;

    // Parses and checks the formula; on failure the expression holds nothing and evaluates to 0.
    // A formula fails when it holds a character or name it does not know, a ')' without '(',
    // more than eight pending values, an operator or function without its operands, any value
    // left over besides the result, or an operator that an unclosed '(' cuts off.
    bool Initialize(const char* text, const char* const* variableNames, int variableCount, const Function* functions,
        const char* const* functionNames, int functionCount);

    // Variable i is variables[i], in the order of the names given to Initialize. Gives 0 when
    // nothing was initialised, or when the formula reads variables and none are given.
    float Evaluate(const float* variables) const;

private:
    bool Parse(std::string_view text, const char* const* variableNames, int variableCount, const Function* functions,
        const char* const* functionNames, int functionCount, std::vector<Token>& postfix) const;
    bool Compile(const std::vector<Token>& postfix);

    // A checked postfix step with one flat code, so that evaluation takes one branch per step.
    struct Step {
        enum Code : std::uint32_t {
            ADD, SUBTRACT, MULTIPLY, DIVIDE, NEGATE, ABS, SIN, COS, SQRT, PI, CONSTANT, VARIABLE, FUNCTION
        };
        Code code;
        union {
            float constant;
            std::uint32_t variable;
            Function function;
        } value;
    };

    // Empty until a successful Initialize.
    std::vector<Step> program_;
    bool readsVariables_ = false;
};

} // namespace GAME
