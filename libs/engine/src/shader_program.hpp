// One vertex and one fragment shader compiled and linked into a program with Qt, in the current
// OpenGL context. The renderer cannot draw without its programs, so a failure comes back as an error.
#pragma once

#include <QOpenGLShaderProgram>
#include <memory>
#include <string>

namespace engine {

struct LinkedProgram {
    /// The linked program; null when `error` is set.
    std::unique_ptr<QOpenGLShaderProgram> program;
    /// "shader does not compile: <log>" or "shader program does not link: <log>".
    std::string error;
};

[[nodiscard]] LinkedProgram link_shader_program(const char* vertex_source, const char* fragment_source);

}  // namespace engine
