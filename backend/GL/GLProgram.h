#pragma once

#include "GLContext.h"
#include "GLProgramSource.h"

#include "SoftRender/SoftNoiseDraw.h"
#include "SoftRender/SoftShader.h"
#include "graphics/device/RenderPixelShader.h"
#include "graphics/device/RenderVertexShader.h"

#include <epoxy/gl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace GAME {

// A linked program object made from translated stages (GLProgramSource), with its constant and
// draw-state blocks bound to bindings 0 and 1 and its samplers to their stages.
//
// Beside it, the form without the pixel stage's alpha test, for draws that set no test, and the
// form that culls in the pixel stage by the way round each triangle was given (GLFaceTurns), for
// draws that cull, linked at the first such draw.
//
// Threads: Create and the destructor any thread (the caller's context is made current);
// GetCullingForm the drawing thread.
class GLProgram {
public:
    // Null with the compiler's or linker's reason in `error`.
    static std::unique_ptr<GLProgram> Create(GLContext& context, const GLProgramSource& source, std::string& error);
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    // The program to draw with: the pixel stage tests alpha only when the draw asks for it.
    GLuint GetName(bool alphaTest) const { return alphaTest || untested_ == 0 ? name_ : untested_; }
    // The form that culls by the given winding, with the alpha test (it discards all the same),
    // and the location of its u_culling (GLProgramSource).
    struct CullingForm {
        GLuint name = 0;
        GLint parameters = -1;
    };
    // Null when it cannot be linked.
    const CullingForm* GetCullingForm() const;
    const GLProgramSource& GetSource() const { return source_; }

private:
    GLProgram(GLContext& context, GLuint name, GLuint untested, GLProgramSource source)
        : context_(context), name_(name), untested_(untested), source_(std::move(source))
    {
    }

    GLContext& context_;
    const GLuint name_;
    const GLuint untested_; // 0 when it could not be linked
    const GLProgramSource source_;
    // Made by the drawing thread on first use (a name of 0 where it could not be linked), deleted
    // by whichever thread destroys the program.
    mutable std::optional<CullingForm> culling_; // drawing thread
    mutable std::atomic<GLuint> cullingName_{0};
};

// A vertex program: its bytes translated and linked once, at creation.
class GLVertexShader final : public RenderVertexShader {
public:
    explicit GLVertexShader(std::unique_ptr<GLProgram> program) : program_(std::move(program)) {}
    const GLProgram& GetProgram() const { return *program_; }

private:
    std::unique_ptr<GLProgram> program_;
};

// A pixel program: as on the software back end, the plain form's colour register multiplies the
// colour of the screen-pixel drawing operations, and a noise program (SoftNoiseProgram) draws the
// indexed triangle lists made while it is set, through its own linked program.
class GLPixelShader final : public RenderPixelShader {
public:
    GLPixelShader(const void* code, unsigned int length, SoftNoiseProgram noise, std::unique_ptr<GLProgram> linked)
        : program_(SoftProgram::Parse(static_cast<const std::uint8_t*>(code), code != nullptr ? length : 0)),
          noise_(std::move(noise)), linked_(std::move(linked))
    {
    }
    const SoftProgram& GetProgram() const { return program_; }
    const SoftNoiseProgram& GetNoise() const { return noise_; }
    // The noise program's stages; null for any other form.
    const GLProgram* GetLinked() const { return linked_.get(); }

private:
    SoftProgram program_;
    SoftNoiseProgram noise_;
    std::unique_ptr<GLProgram> linked_;
};

} // namespace GAME
