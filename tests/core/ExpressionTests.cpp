/*
 * Tests the formula evaluator: Initialize parses text against tables of variable names and of
 * functions with their names, and Evaluate computes the formula from an array of values given in
 * the same order as the variable names. A fixed table covers precedence, unary chains, built-in
 * functions, number forms and rejected text. Random formulas are then compared with an independent
 * recursive-descent reference. The reference also computes the stack depth the postfix form needs,
 * because Expression refuses any formula deeper than MAX_VALUES.
 */
#include "core/text/Expression.h"

#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

float Twice(float v) { return 2.0f * v; }
float Cube(float v) { return v * v * v; }

// Tables paired by index: f calls Twice and cube calls Cube, and x, y and speed_2 read values 0, 1
// and 2.
const char* const VARIABLES[] = {"x", "y", "speed_2"};
const Expression::Function FUNCTIONS[] = {Twice, Cube};
const char* const FUNCTION_NAMES[] = {"f", "cube"};

// The value of a formula with x = 0.5, y = -4, speed_2 = 10, or nothing when it must fail.
std::optional<float> RunFormula(const char* text)
{
    Expression expression;
    if (!expression.Initialize(text, VARIABLES, 3, FUNCTIONS, FUNCTION_NAMES, 2))
        return std::nullopt;
    const float values[] = {0.5f, -4.0f, 10.0f};
    return expression.Evaluate(values);
}

// Built-ins apply to the following unary term, so "sin x * 2" is (sin 0.5) times 2. Subtraction
// and division group from the left: 8-3-2 is 3. A user function takes only a primary, which is why
// "f x" is accepted and "f -x" is not. The eight-deep sum fits the stack; one more level is
// refused.
TEST(ExpressionTest, Formulas)
{
    const double pi = 3.14159265358979;
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"2*-3", -6},
        {"-2*3", -6},
        {"--2", 2},
        {"+-2", -2},
        {"pi", pi},
        {"2*pi", 2 * pi},
        {"pi/2", pi / 2},
        {"sin x * 2", std::sin(0.5) * 2},
        {"sin(x)*2", std::sin(0.5) * 2},
        {"-sin x", -std::sin(0.5)},
        {"sin -x", std::sin(-0.5)},
        {"cos pi", -1},
        {"sqrt abs y", 2},
        {"8-3-2", 3},
        {"8/4/2", 1},
        {"1.5", 1.5},
        {".5", 0.5},
        {"3.", 3},
        {".", 0},
        {"  x + y * speed_2  ", 0.5 - 40},
        {"f(-x)", -1},
        {"f x", 1},
        {"cube(y + 1) / f(2)", -27.0 / 4},
        {"1 / 0", INFINITY},
        {"1+(1+(1+(1+(1+(1+(1+1))))))", 8},
        {"(1+2", 3},
        {"((1+2", 3},
        // What the grammar does not have, or what leaves no single value.
        {"1e3", std::nullopt},
        {"f -x", std::nullopt},
        {"1+(1+(1+(1+(1+(1+(1+(1+1)))))))", std::nullopt},
        {")", std::nullopt},
        {"1)", std::nullopt},
        {"(1+2))", std::nullopt},
        {"2 pi", std::nullopt},
        {"2*(1+2", std::nullopt},
        {"-(2", std::nullopt},
        {"sqrt(4", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"()", std::nullopt},
        {"*2", std::nullopt},
        {"2+", std::nullopt},
        {"sin", std::nullopt},
        {"z + 1", std::nullopt},
        {"_x", std::nullopt},
        {"2 ^ 3", std::nullopt},
        {"2,5", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<float> result = RunFormula(c.text);
        ASSERT_EQ(result.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (!c.value)
            continue;
        // Infinity is compared exactly, because EXPECT_NEAR subtracts the two values and infinity
        // minus infinity is NaN.
        if (std::isinf(*c.value)) {
            EXPECT_EQ(*result, static_cast<float>(*c.value)) << c.text;
        } else {
            // The tolerance grows with the size of the result: for 0.5 - 40 it is 1e-6 times 40.5,
            // about 4e-5.
            EXPECT_NEAR(*result, *c.value, 1e-6 * (1 + std::fabs(*c.value))) << '"' << c.text << '"';
        }
    }
}

// An expression that was never initialized evaluates to zero. A failed Initialize, including one
// with null text, leaves no formula behind, and a formula that reads no variables works with a
// null value array.
TEST(ExpressionTest, WithoutAFormulaEvaluatesToZero)
{
    Expression expression;
    EXPECT_EQ(expression.Evaluate(nullptr), 0.0f);
    ASSERT_TRUE(expression.Initialize("x + 1", VARIABLES, 3, nullptr, nullptr, 0));
    const float values[] = {2, 0, 0};
    EXPECT_EQ(expression.Evaluate(values), 3.0f);
    // A formula that reads variables has nothing to read without them.
    EXPECT_EQ(expression.Evaluate(nullptr), 0.0f);
    // A failed Initialize drops the earlier formula.
    EXPECT_FALSE(expression.Initialize("x +", VARIABLES, 3, nullptr, nullptr, 0));
    EXPECT_EQ(expression.Evaluate(values), 0.0f);
    EXPECT_FALSE(expression.Initialize(nullptr, VARIABLES, 3, nullptr, nullptr, 0));
    ASSERT_TRUE(expression.Initialize("2 * 3", nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(expression.Evaluate(nullptr), 6.0f);
}

TEST(ExpressionTest, NamesAreLookedUpInOrder)
{
    // A variable hides a function of the same name; built-ins hide both.
    const char* const variables[] = {"f", "sin"};
    Expression expression;
    ASSERT_TRUE(expression.Initialize("f * 3", variables, 2, FUNCTIONS, FUNCTION_NAMES, 2));
    const float values[] = {5, 100};
    EXPECT_EQ(expression.Evaluate(values), 15.0f);
    ASSERT_TRUE(expression.Initialize("sin 0", variables, 2, nullptr, nullptr, 0));
    EXPECT_EQ(expression.Evaluate(values), 0.0f);
    // A function without an address cannot be called.
    const Expression::Function missing[] = {nullptr};
    const char* const names[] = {"g"};
    EXPECT_FALSE(expression.Initialize("g(1)", nullptr, 0, missing, names, 1));
}

// Forty variables v0 to v39, each with its own index as its value: v39 * 100 + v0 - v31 gives 3900
// + 0 - 31.
TEST(ExpressionTest, ManyVariables)
{
    // Indices past 31 are as good as any.
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    std::vector<float> values;
    for (int i = 0; i < 40; ++i)
        names.push_back("v" + std::to_string(i));
    for (const std::string& name : names)
        pointers.push_back(name.c_str());
    for (int i = 0; i < 40; ++i)
        values.push_back(static_cast<float>(i));
    Expression expression;
    ASSERT_TRUE(expression.Initialize("v39 * 100 + v0 - v31", pointers.data(), 40, nullptr, nullptr, 0));
    EXPECT_EQ(expression.Evaluate(values.data()), 3900.0f - 31.0f);
}

// An independent reference: recursive descent straight over the text, evaluating as it goes.
// unary := ('+' | '-' | builtin) unary | primary; primary := number | variable | pi |
// function unary | '(' sum ')'. It also tracks the stack depth the postfix form needs.
class Reference {
public:
    // Keeps references to the text and the values, so both must outlive every Evaluate call.
    Reference(const std::string& text, const std::vector<float>& variables) : text_(text), variables_(variables) {}

    // The value, or nothing for text that must fail.
    std::optional<double> Evaluate()
    {
        // The text fails on any parse error, on text left after the sum, or on a stack depth above
        // MAX_VALUES.
        const auto [value, depth] = Sum();
        SkipSpace();
        if (failed_ || position_ != text_.size() || depth > Expression::MAX_VALUES)
            return std::nullopt;
        return value;
    }

private:
    struct Result {
        double value;
        int depth;
    };

    Result Sum()
    {
        Result left = Product();
        for (;;) {
            SkipSpace();
            if (!Take('+') && !Take('-'))
                return left;
            // The operator just consumed is read back from the text.
            const char op = text_[position_ - 1];
            const Result right = Product();
            // The left value stays on the stack while the right side is computed, hence 1 +
            // right.depth. For 1+(1+1) the inner sum needs 2 slots and the outer one 3.
            left = {op == '+' ? left.value + right.value : left.value - right.value, std::max(left.depth, 1 + right.depth)};
        }
    }

    Result Product()
    {
        Result left = Unary();
        for (;;) {
            SkipSpace();
            if (!Take('*') && !Take('/'))
                return left;
            const char op = text_[position_ - 1];
            const Result right = Unary();
            left = {op == '*' ? left.value * right.value : left.value / right.value, std::max(left.depth, 1 + right.depth)};
        }
    }

    Result Unary()
    {
        SkipSpace();
        if (Take('+'))
            return Unary();
        if (Take('-')) {
            const Result r = Unary();
            // Unary operators change the value in place and never add to the depth.
            return {-r.value, r.depth};
        }
        // TakeName refuses a name followed by a letter, digit or underscore, so "sinx" is not read
        // as sin applied to x.
        for (const char* name : {"sin", "cos", "abs", "sqrt"})
            if (TakeName(name)) {
                const Result r = Unary();
                const std::string n = name;
                const double v = n == "sin" ? std::sin(r.value)
                    : n == "cos"            ? std::cos(r.value)
                    : n == "abs"            ? std::fabs(r.value)
                                            : std::sqrt(r.value);
                return {v, r.depth};
            }
        return Primary();
    }

    Result Primary()
    {
        SkipSpace();
        if (Take('(')) {
            const Result r = Sum();
            SkipSpace();
            if (!Take(')'))
                failed_ = true;
            return r;
        }
        if (TakeName("pi"))
            return {3.14159265358979323846, 1};
        // f takes a primary rather than a unary, which matches Expression refusing "f -x". Passing
        // the value through float copies the float-typed function table.
        if (TakeName("f")) {
            const Result r = Primary();
            return {Twice(static_cast<float>(r.value)), r.depth};
        }
        // The word-boundary rule in TakeName keeps "v1" from matching the start of "v10".
        for (int i = 0; i < static_cast<int>(variables_.size()); ++i)
            if (TakeName(("v" + std::to_string(i)).c_str()))
                return {variables_[i], 1};
        const std::size_t start = position_;
        // Only digits and dots form a number, so "1e3" stops at the e and the leftover text fails
        // the whole formula. A lone "." gives 0 through strtod.
        while (position_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[position_])) || text_[position_] == '.'))
            ++position_;
        // With no digits the text cannot be a primary; the zero result with depth 1 only lets the
        // parse continue until the failure is reported.
        if (start == position_) {
            failed_ = true;
            return {0, 1};
        }
        // The number is rounded to float, as Expression stores its constants.
        return {static_cast<float>(std::strtod(text_.substr(start, position_ - start).c_str(), nullptr)), 1};
    }

    void SkipSpace()
    {
        while (position_ < text_.size() && text_[position_] == ' ')
            ++position_;
    }
    bool Take(char c)
    {
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    bool TakeName(const char* name)
    {
        const std::size_t length = std::strlen(name);
        if (text_.compare(position_, length, name) != 0)
            return false;
        const std::size_t end = position_ + length;
        if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
            return false;
        position_ = end;
        return true;
    }

    const std::string& text_;
    const std::vector<float>& variables_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// Random formulas in the grammar, nested a few levels deep.
class FormulaWriter {
public:
    // A fixed seed produces the same 3000 formulas on every run.
    explicit FormulaWriter(unsigned seed) : random_(seed) {}

    std::string Sum(int depth)
    {
        std::string text = Product(depth);
        for (int n = random_.Integer(0, 2); n > 0; --n)
            text += (random_.Integer(0, 1) ? " + " : "-") + Product(depth);
        return text;
    }

private:
    std::string Product(int depth)
    {
        std::string text = Unary(depth);
        for (int n = random_.Integer(0, 2); n > 0; --n)
            text += (random_.Integer(0, 1) ? "*" : " / ") + Unary(depth);
        return text;
    }
    std::string Unary(int depth)
    {
        // Four of the ten choices build a unary operator or built-in; the rest fall through to a
        // primary.
        switch (random_.Integer(0, 9)) {
        case 0: return "-" + Unary(depth);
        case 1: return "+" + Unary(depth);
        case 2: return std::string(random_.Integer(0, 1) ? "sin " : "cos ") + Unary(depth);
        // abs and sqrt always take parentheses; at depth zero the argument is the constant 2,
        // which stops the nesting.
        case 3: return std::string(random_.Integer(0, 1) ? "abs(" : "sqrt(") + (depth > 0 ? Sum(depth - 1) : "2") + ")";
        default: return Primary(depth);
        }
    }
    std::string Primary(int depth)
    {
        // Nesting in parentheses or in f(...) lowers the depth, so Sum(3) nests at most three
        // levels.
        switch (random_.Integer(0, 6)) {
        case 0: return "pi";
        case 1: return depth > 0 ? "(" + Sum(depth - 1) + ")" : "v1";
        case 2: return depth > 0 ? "f(" + Sum(depth - 1) + ")" : "f v0";
        case 3: return "v" + std::to_string(random_.Integer(0, 3));
        // Decimal constants such as 42.7 exercise the fraction part of the number reader.
        case 4: return std::to_string(random_.Integer(0, 99)) + "." + std::to_string(random_.Integer(0, 99));
        default: return std::to_string(random_.Integer(1, 12));
        }
    }

    TestSupport::RandomSource random_;
};

TEST(ExpressionTest, AgreesWithARecursiveDescentReference)
{
    const std::vector<float> values{0.75f, -2.5f, 3.0f, 100.0f};
    const char* const names[] = {"v0", "v1", "v2", "v3"};
    const Expression::Function functions[] = {Twice};
    const char* const functionNames[] = {"f"};
    FormulaWriter writer(99);
    int checked = 0;
    int rejected = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = writer.Sum(3);
        const std::optional<double> expected = Reference(text, values).Evaluate();
        Expression expression;
        const bool ok = expression.Initialize(text.c_str(), names, 4, functions, functionNames, 1);
        // Expression must accept exactly the formulas the reference accepts, including those
        // refused only for their stack depth.
        ASSERT_EQ(ok, expected.has_value()) << text;
        if (!ok) {
            ++rejected;
            continue;
        }
        const float value = expression.Evaluate(values.data());
        const float reference = static_cast<float>(*expected);
        // sqrt of a negative value gives NaN, which compares unequal to itself, so NaN only has to
        // be matched by NaN.
        if (std::isnan(reference)) {
            ASSERT_TRUE(std::isnan(value)) << text;
        } else if (std::isinf(reference)) {
            ASSERT_EQ(value, reference) << text;
        } else {
            ASSERT_NEAR(value, reference, 1e-6 * (1 + std::fabs(reference))) << text;
        }
        ++checked;
    }
    // The bounds show that the random formulas reach both outcomes: more than 1500 are evaluated
    // and more than 10 are refused.
    EXPECT_GT(checked, 1500);
    EXPECT_GT(rejected, 10); // some formulas are too deep
}

} // namespace
} // namespace GAME
