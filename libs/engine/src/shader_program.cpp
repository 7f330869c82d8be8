/*
 * Compiles a vertex and a fragment shader and links them into one program; the first step that
 * fails ends the work and returns a null program with Qt's log.
 */
#include "shader_program.hpp"

namespace engine {

LinkedProgram link_shader_program(const char* vertex_source, const char* fragment_source) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    // A failed vertex shader skips the fragment shader.
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex_source) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment_source)) {
        return {nullptr, "shader does not compile: " + program->log().toStdString()};
    }
    if (!program->link()) {
        return {nullptr, "shader program does not link: " + program->log().toStdString()};
    }
    return {std::move(program), {}};
}

}  // namespace engine
