/*
 * Builds GL program objects from translated stage text and keeps up to three forms of each. Create
 * links the plain form, then a form with NO_ALPHA_TEST defined after the version line.
 * GetCullingForm links the CULL_BY_GIVEN_WINDING form at its first call and remembers a failed
 * link as name 0, so that link is tried only once. Every link binds the Constants and DrawState
 * blocks to bindings 0 and 1 and sets each sampler uniform to its unit. The destructor deletes
 * every form that was made, provided the context can be made current.
 */
#include "GLProgram.h"

#include "core/system/Log.h"

#include <vector>

namespace GAME {

namespace {

// A compiled stage, or 0 with the compiler's log.
GLuint CompileStage(GLenum kind, const std::string& text, std::string& error)
{
    const GLuint stage = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(stage, 1, &source, nullptr);
    glCompileShader(stage);
    GLint compiled = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return stage;
    GLint length = 0;
    glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing null; keeping at least one byte leaves log.data() a
    // valid string when there is no log.
    std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(stage, static_cast<GLsizei>(log.size()), nullptr, log.data());
    error = log.data();
    glDeleteShader(stage);
    return 0;
}

void BindSampler(GLuint program, const char* name, GLint unit)
{
    const GLint location = glGetUniformLocation(program, name);
    // A sampler the stage does not use has location -1 and is skipped.
    if (location >= 0)
        glUniform1i(location, unit);
}

// The stages linked into one program with its blocks and samplers bound; 0 with the compiler's
// or linker's reason.
GLuint Link(const GLProgramSource& source, const std::string& vertexText, const std::string& pixelText,
            std::string& error)
{
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexText, error);
    if (vertex == 0)
        return 0;
    const GLuint pixel = CompileStage(GL_FRAGMENT_SHADER, pixelText, error);
    if (pixel == 0) {
        // The compiled vertex stage is deleted here too, so a failed pixel stage leaves no shader
        // behind.
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    // Shaders deleted while attached are only freed together with the program, which keeps working
    // after linking.
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::vector<char> log(1024, '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        error = log.data();
        glDeleteProgram(program);
        return 0;
    }
    // A stage that declares no such block gets GL_INVALID_INDEX and is left alone.
    for (const auto& [block, binding] : {std::pair{"Constants", 0u}, std::pair{"DrawState", 1u}}) {
        const GLuint index = glGetUniformBlockIndex(program, block);
        if (index != GL_INVALID_INDEX)
            glUniformBlockBinding(program, index, binding);
    }
    // glUniform1i sets uniforms of the current program, so the new program is made current while
    // the sampler units are set, and the caller's program is put back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    BindSampler(program, "u_texture", 0);
    if (source.shadowStage)
        BindSampler(program, "u_shadowMap", static_cast<GLint>(*source.shadowStage));
    if (source.opacityStage)
        BindSampler(program, "u_opacity", static_cast<GLint>(*source.opacityStage));
    BindSampler(program, "u_turned", static_cast<GLint>(source.TurnsUnit()));
    if (source.noise) {
        for (GLint stage = 0; stage < 8; ++stage)
            BindSampler(program, ("u_stage" + std::to_string(stage)).c_str(), stage);
    }
    glUseProgram(static_cast<GLuint>(previous));
    return program;
}

// A stage with `name` defined after its version line.
std::string WithDefinition(const std::string& stage, const char* name)
{
    const std::size_t line = stage.find('\n');
    if (line == std::string::npos)
        return stage;
    return stage.substr(0, line + 1) + "#define " + name + "\n" + stage.substr(line + 1);
}

} // namespace

std::unique_ptr<GLProgram> GLProgram::Create(GLContext& context, const GLProgramSource& source, std::string& error)
{
    if (!context.MakeCurrent()) {
        error = "no OpenGL context on this thread";
        return nullptr;
    }
    const GLuint program = Link(source, source.vertex, source.pixel, error);
    if (program == 0)
        return nullptr;
    // Without its own form a draw without a test uses the tested one, which draws the same. A
    // stage that may discard keeps the driver from testing depth before it runs, which costs the
    // rasteriser a good part of its time on large triangles.
    std::string ignored;
    // A failed link here gives 0, and GetName then falls back to the tested form.
    const GLuint untested = Link(source, source.vertex, WithDefinition(source.pixel, "NO_ALPHA_TEST"), ignored);
    // On a thread other than the drawing one, glFinish waits until this context has finished the
    // links before the program is handed on.
    if (!context.OnDrawingThread())
        glFinish();
    return std::unique_ptr<GLProgram>(new GLProgram(context, program, untested, source));
}

const GLProgram::CullingForm* GLProgram::GetCullingForm() const
{
    if (!culling_) {
        const char* culling = "CULL_BY_GIVEN_WINDING";
        std::string error;
        const GLuint name =
            Link(source_, WithDefinition(source_.vertex, culling), WithDefinition(source_.pixel, culling), error);
        if (name == 0)
            LogMessage(LOG_ERROR, "OpenGL program that culls by the given winding does not build: %s", error.c_str());
        culling_ = CullingForm{name, name != 0 ? glGetUniformLocation(name, "u_culling") : -1};
        // The name is also kept in an atomic so that the destructor, on whatever thread it runs,
        // can delete it.
        cullingName_.store(name);
    }
    return culling_->name != 0 ? &*culling_ : nullptr;
}

GLProgram::~GLProgram()
{
    if (context_.MakeCurrent()) {
        glDeleteProgram(name_);
        if (untested_ != 0)
            glDeleteProgram(untested_);
        if (cullingName_.load() != 0)
            glDeleteProgram(cullingName_.load());
    }
}

} // namespace GAME
