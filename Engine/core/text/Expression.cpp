/*
 * Turns a formula's text into a checked postfix program once, then runs that program on demand.
 * Initialize clears the old program. Parse then converts the text with the shunting-yard method
 * into postfix tokens, resolving names against the caller's variable and function lists. Compile
 * walks those tokens, tracking the depth of the value stack, and turns them into flat Steps. Only
 * when both succeed does the new program replace the empty one, so Evaluate either runs a program
 * known to keep between one and eight values on its stack, or returns 0.
 */
#include "core/text/Expression.h"

#include <cctype>
#include <cmath>
#include <map>
#include <string>

namespace GAME {

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsParenthesis(const Expression::Token& token)
{
    return token.kind == Expression::Token::OPERATOR && token.value.op == Expression::OPERATOR_OPEN_PARENTHESIS;
}

bool IsAddOrSubtract(const Expression::Token& token)
{
    return token.kind == Expression::Token::OPERATOR
        && (token.value.op == Expression::OPERATOR_ADD || token.value.op == Expression::OPERATOR_SUBTRACT);
}

// Name to index; the first of two equal names wins. Null names are skipped.
std::map<std::string, int, std::less<>> MakeIndex(const char* const* names, int count)
{
    std::map<std::string, int, std::less<>> index;
    // A null name array gives an empty index, so every such name is then unknown to the parser.
    for (int i = 0; names != nullptr && i < count; ++i)
        if (names[i] != nullptr)
            index.emplace(names[i], i);
    return index;
}

} // namespace

bool Expression::Initialize(const char* text, const char* const* variableNames, int variableCount,
    const Function* functions, const char* const* functionNames, int functionCount)
{
    // Cleared before anything else so that every failing path leaves the expression empty and
    // Evaluate returns 0.
    program_.clear();
    readsVariables_ = false;
    if (text == nullptr)
        return false;
    std::vector<Token> postfix;
    if (!Parse(text, variableNames, variableCount, functions, functionNames, functionCount, postfix))
        return false;
    return Compile(postfix);
}

// Shunting-yard into postfix. The operator stack starts with a parenthesis marker that no ')' may
// close; unary minus, the built-in functions and pi bind at least as tight as '*' and '/'.
bool Expression::Parse(std::string_view text, const char* const* variableNames, int variableCount,
    const Function* functions, const char* const* functionNames, int functionCount, std::vector<Token>& postfix) const
{
    const auto variables = MakeIndex(variableNames, variableCount);
    const auto functionIndex = MakeIndex(functionNames, functionCount);
    std::vector<Token> operators{Token(OPERATOR_OPEN_PARENTHESIS)};
    // Tells a sign from a binary operator. It is true at the start, after '(' and after an
    // operator, so the '-' in "-x" and in "2*-3" is negation.
    bool operandExpected = true;

    const auto popToOutput = [&] {
        postfix.push_back(operators.back());
        operators.pop_back();
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (IsDigit(c) || c == '.') {
            // Digits accumulate in double. "3.25" gives 3, then adds 0.2 and 0.05. ".5" reads as
            // 0.5, and a lone "." reads as 0.
            double value = 0.0;
            while (i < text.size() && IsDigit(text[i]))
                value = value * 10.0 + (text[i++] - '0');
            if (i < text.size() && text[i] == '.') {
                ++i;
                double scale = 0.1;
                while (i < text.size() && IsDigit(text[i])) {
                    value += (text[i++] - '0') * scale;
                    scale *= 0.1;
                }
            }
            postfix.emplace_back(static_cast<float>(value));
            operandExpected = false;
        } else if (IsNameStart(c)) {
            const std::size_t start = i;
            while (i < text.size() && IsNamePart(text[i]))
                ++i;
            const std::string_view name = text.substr(start, i - start);
            // The built-ins go on the operator stack while an operand is still expected. They
            // leave it when a later '*', '/', '+', '-', ')' or the end pops them, so "sin x*2"
            // becomes x SIN 2 MULTIPLY, that is sin(x)*2.
            if (name == "abs" || name == "sin" || name == "cos" || name == "sqrt") {
                const Operator op = name == "abs" ? OPERATOR_ABS
                    : name == "sin"               ? OPERATOR_SIN
                    : name == "cos"               ? OPERATOR_COS
                                                  : OPERATOR_SQRT;
                operators.emplace_back(op);
            } else if (name == "pi") {
                // pi also waits on the operator stack although it takes nothing. When popped it
                // becomes a PI step that pushes a value.
                operators.emplace_back(OPERATOR_PI);
                operandExpected = false;
            } else if (const auto variable = variables.find(name); variable != variables.end()) {
                // A variable is emitted at once as its index in the caller's name list.
                postfix.emplace_back(static_cast<std::uint32_t>(variable->second));
                operandExpected = false;
            } else if (const auto function = functionIndex.find(name);
                       function != functionIndex.end() && functions != nullptr && functions[function->second] != nullptr) {
                operators.emplace_back(functions[function->second]);
                operandExpected = false;
            } else {
                return false;
            }
        } else if (c == '(') {
            operators.emplace_back(OPERATOR_OPEN_PARENTHESIS);
            operandExpected = true;
            ++i;
        } else if (c == ')') {
            // The marker at the bottom ensures this loop stops even when no '(' is open.
            while (!IsParenthesis(operators.back()))
                popToOutput();
            // The marker at the bottom belongs to no '(' of the text.
            if (operators.size() == 1)
                return false;
            operators.pop_back();
            operandExpected = false;
            ++i;
        } else if ((c == '+' || c == '-') && operandExpected) {
            // Unary plus is dropped. Unary minus is pushed without popping anything, so it binds
            // to the next operand: "2*-3" becomes 2 3 NEGATE MULTIPLY.
            if (c == '-')
                operators.emplace_back(OPERATOR_NEGATE);
            ++i;
        } else if (c == '+' || c == '-') {
            // '+' and '-' have the lowest precedence and group from the left. They pop everything
            // back to the nearest parenthesis, so "1-2+3" becomes 1 2 SUBTRACT 3 ADD.
            while (!IsParenthesis(operators.back()))
                popToOutput();
            operators.emplace_back(c == '+' ? OPERATOR_ADD : OPERATOR_SUBTRACT);
            operandExpected = true;
            ++i;
        } else if (c == '*' || c == '/') {
            // '*' and '/' stop at a pending '+' or '-', so "1+2*3" becomes 1 2 3 MULTIPLY ADD.
            while (!IsParenthesis(operators.back()) && !IsAddOrSubtract(operators.back()))
                popToOutput();
            operators.emplace_back(c == '*' ? OPERATOR_MULTIPLY : OPERATOR_DIVIDE);
            operandExpected = true;
            ++i;
        } else {
            return false;
        }
    }
    // At the end, everything above the innermost open parenthesis is emitted. For "1+(2" the
    // popping stops at '(' with ADD still below it, and the check fails. "(1+2" leaves only
    // parentheses behind and is accepted.
    while (!IsParenthesis(operators.back()))
        popToOutput();
    // An unclosed '(' stops the popping; an operator below it would be silently lost.
    for (const Token& token : operators)
        if (!IsParenthesis(token))
            return false;
    return true;
}

// Checks the postfix program against an eight-deep value stack and keeps it. Exactly one value
// must be left: anything else would be a result that ignores part of the formula.
bool Expression::Compile(const std::vector<Token>& postfix)
{
    static_assert(Step::ADD == static_cast<Step::Code>(OPERATOR_ADD) && Step::DIVIDE == static_cast<Step::Code>(OPERATOR_DIVIDE)
        && Step::NEGATE == static_cast<Step::Code>(OPERATOR_NEGATE) && Step::PI == static_cast<Step::Code>(OPERATOR_PI));
    std::vector<Step> program;
    program.reserve(postfix.size());
    // Counts the values Evaluate will hold at each step. For 1 2 3 MULTIPLY ADD the depth runs 1,
    // 2, 3, 2, 1.
    int depth = 0;
    bool readsVariables = false;
    for (const Token& token : postfix) {
        Step step{};
        switch (token.kind) {
        case Token::CONSTANT:
        case Token::VARIABLE:
            if (depth == MAX_VALUES)
                return false;
            ++depth;
            if (token.kind == Token::CONSTANT) {
                step.code = Step::CONSTANT;
                step.value.constant = token.value.constant;
            } else {
                step.code = Step::VARIABLE;
                step.value.variable = token.value.variable;
                readsVariables = true;
            }
            break;
        case Token::FUNCTION:
            // A host function replaces the top value, so it needs one value and leaves the depth
            // unchanged.
            if (depth == 0)
                return false;
            step.code = Step::FUNCTION;
            step.value.function = token.value.function;
            break;
        case Token::OPERATOR:
            switch (token.value.op) {
            case OPERATOR_ADD:
            case OPERATOR_SUBTRACT:
            case OPERATOR_MULTIPLY:
            case OPERATOR_DIVIDE:
                if (depth < 2)
                    return false;
                --depth;
                break;
            case OPERATOR_NEGATE:
            case OPERATOR_ABS:
            case OPERATOR_SIN:
            case OPERATOR_COS:
            case OPERATOR_SQRT:
                if (depth == 0)
                    return false;
                break;
            case OPERATOR_PI:
                // pi pushes a value, so it counts against the eight-value limit just as a constant
                // does.
                if (depth == MAX_VALUES)
                    return false;
                ++depth;
                break;
            default:
                return false;
            }
            // Operator numbers 0 to 9 are the codes of the same operations.
            step.code = static_cast<Step::Code>(token.value.op);
            break;
        }
        program.push_back(step);
    }
    // The text "1 2" parses into two constants and fails here with a depth of 2.
    if (depth != 1)
        return false;
    program_ = std::move(program);
    readsVariables_ = readsVariables;
    return true;
}

// Runs the program on a local stack in double precision, as the x87 stack the formulas were
// tuned on did. Host functions take and give floats.
float Expression::Evaluate(const float* variables) const
{
    // Compile has already bounded the stack depth, so the loop below makes no stack checks of its
    // own.
    if (program_.empty() || (readsVariables_ && variables == nullptr))
        return 0.0f;
    double stack[MAX_VALUES];
    // top is the index of the top value, and -1 when the stack is empty. A program that passed
    // Compile ends with top at 0, so stack[0] holds the result.
    int top = -1;
    for (const Step& step : program_) {
        switch (step.code) {
        case Step::CONSTANT: stack[++top] = step.value.constant; break;
        case Step::VARIABLE: stack[++top] = variables[step.value.variable]; break;
        // The value is narrowed to float for the host function, and its result is widened back to
        // double.
        case Step::FUNCTION: stack[top] = step.value.function(static_cast<float>(stack[top])); break;
        // A binary step drops the top value and combines it into the one below. For "7-2" the
        // stack holds 7 and 2, top becomes 0, and stack[0] becomes 5.
        case Step::ADD: --top; stack[top] += stack[top + 1]; break;
        case Step::SUBTRACT: --top; stack[top] -= stack[top + 1]; break;
        case Step::MULTIPLY: --top; stack[top] *= stack[top + 1]; break;
        case Step::DIVIDE: --top; stack[top] /= stack[top + 1]; break;
        case Step::NEGATE: stack[top] = -stack[top]; break;
        case Step::ABS: stack[top] = std::fabs(stack[top]); break;
        case Step::SIN: stack[top] = std::sin(stack[top]); break;
        case Step::COS: stack[top] = std::cos(stack[top]); break;
        case Step::SQRT: stack[top] = std::sqrt(stack[top]); break;
        case Step::PI: stack[++top] = 3.14159265358979323846; break;
        }
    }
    return static_cast<float>(stack[0]);
}

} // namespace GAME
