// Programs: shader model 2.0 token streams translated and compiled at creation, fixed-function
// programs generated for the key of the current state, and the cache of linked programs.
#include "d3d9/gl/glimpl.h"

#include <cstddef>
#include <cstring>

namespace d3d9gl {

// Compiles one shader and returns its name, or 0 with the log in error when a checked compile
// fails. Unchecked, it returns without asking for the status, because that question makes the
// driver finish the compile first; several compiles can then overlap.
GLuint compileShader(GLenum stage, const std::string& source, std::string& error, bool checked) {
    GLuint s = glCreateShader(stage);
    ++stats.objectsCreated;
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    if (!checked) return s; // the program's link reports it
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

namespace {
// Shared by both kinds of shader: decodes the tokens, translates them to GLSL and compiles that.
// The result stays null until every step has worked, and each failure writes its reason to the
// debug output before returning D3DERR_INVALIDCALL.
template <class object>
HRESULT createShader(device* owner, const DWORD* function, bool pixel, object** result) {
    if (!result) return D3DERR_INVALIDCALL;
    *result = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    shaderCode::program decoded;
    std::string error;
    // Valid code of the other kind, such as a pixel shader given to CreateVertexShader, decodes
    // without an error text. That is why an empty error is reported as the wrong kind.
    if (!shaderCode::decode(function, 1 << 16, decoded, error) || decoded.pixel != pixel) {
        OutputDebugStringA(
            ("shader rejected: " + (error.empty() ? std::string("wrong kind") : error) + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    shaderCode::glslShader translated;
    if (!shaderCode::translate(decoded, translated, error, *activeProfile().glsl)) {
        OutputDebugStringA(("shader not translated: " + error + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    // The owner's context must be current before the first GL call.
    owner->makeCurrent();
    const GLuint gl = compileShader(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, translated.source, error);
    if (!gl) {
        OutputDebugStringA(("shader not compiled: " + error + "\n").c_str());
        return D3DERR_INVALIDCALL;
    }
    // Keeps a copy of exactly the decoded words, so the object doesn't depend on the caller's
    // array.
    std::vector<DWORD> tokens(function, function + decoded.words);
    *result = new object(owner, std::move(tokens), std::move(translated), gl);
    return D3D_OK;
}
} // namespace

// The template needs a pointer of the concrete type, hence the local variable. On failure it is
// still null, and so is what the caller receives.
HRESULT device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** result) {
    vertexShader* created = nullptr;
    const HRESULT hr = createShader(this, function, false, &created);
    if (created) prepareShaderPrograms(created);
    if (result) *result = created;
    return hr;
}

HRESULT device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** result) {
    pixelShader* created = nullptr;
    const HRESULT hr = createShader(this, function, true, &created);
    if (created) prepareShaderPrograms(created);
    if (result) *result = created;
    return hr;
}

// Picks the program for the current state and this primitive type. It describes the state in a
// key, filling the vertex half only when no vertex shader applies and the pixel half only when no
// pixel shader is set, and asks programFor for the match. The result can be null when linking
// fails.
linkedProgram* device::chooseProgram(D3DPRIMITIVETYPE type) {
    const bool points = type == D3DPT_POINTLIST;
    // The primitive type arrives with the draw and doesn't mark the key dirty, so it is compared
    // here: going from triangles to points needs a new look even if no state changed.
    if (!keyDirty && currentProgram && (currentKey.points != 0) == points) return currentProgram;
    keyDirty = false;
    const DWORD* rs = renderStates;
    ffKey key;
    // The key's raw bytes serve as the cache's lookup string. Fields that don't apply must
    // therefore hold the same cleared value each time, or equal states would get separate
    // programs.
    key.clear();
    vertexShader* vs =
        declaration->pretransformed ? nullptr : currentVertexShader; // pre-transformed skips it
    pixelShader* ps = currentPixelShader;
    if (!vs) {
        key.pretransformed = declaration->pretransformed;
        key.hasNormal = declaration->hasNormal;
        key.hasDiffuse = declaration->hasDiffuse;
        key.hasSpecular = declaration->hasSpecular;
        key.hasPointSize = declaration->hasPointSize;
        std::memcpy(key.bgraInputs, declaration->ffBgra, sizeof key.bgraInputs);
        key.texCoordSets = static_cast<std::uint8_t>(declaration->texCoordSets);
        std::memcpy(key.texCoordSize, declaration->texCoordSize, sizeof key.texCoordSize);
        // Pre-transformed vertices are not lit, whatever the render state says. The lighting
        // fields then stay clear, so changing a light doesn't lead to another program.
        key.lighting = rs[D3DRS_LIGHTING] && !declaration->pretransformed;
        if (key.lighting) {
            key.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
            key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
            key.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
            key.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
            for (int i = 0; i < maxLights; ++i)
                if (lightEnabled[i]) {
                    // One bit for each enabled light: lights 0 and 2 give a mask of 5.
                    key.lightMask = static_cast<std::uint8_t>(key.lightMask | (1u << i));
                    key.lightType[i] = static_cast<std::uint8_t>(lighting.lights[i].Type);
                }
            key.diffuseSource = static_cast<std::uint8_t>(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
            key.specularSource = static_cast<std::uint8_t>(rs[D3DRS_SPECULARMATERIALSOURCE]);
            key.ambientSource = static_cast<std::uint8_t>(rs[D3DRS_AMBIENTMATERIALSOURCE]);
            key.emissiveSource = static_cast<std::uint8_t>(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
        }
        for (int i = 0; i < maxStages; ++i) {
            // Only the low 16 bits are used as the set number, limited to 7, so 9 becomes 7.
            key.texCoordIndex[i] =
                static_cast<std::uint8_t>(SDL_min(stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 7u));
            const DWORD flags = stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
            // A count from 0 to 4 is kept and anything else in the low byte becomes 0.
            key.transformCount[i] = static_cast<std::uint8_t>(flags <= 4 ? flags : 0);
        }
        key.points = points;
        key.pointSprite = points && rs[D3DRS_POINTSPRITEENABLE];
        key.pointScale = points && rs[D3DRS_POINTSCALEENABLE];
    }
    if (!ps) {
        // count ends as the number of leading stages in use, since the first disabled stage ends
        // the cascade.
        int count = 0;
        for (; count < maxStages; ++count) {
            const DWORD* t = stageStates[count];
            if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
            // A stage that reads its texture while none is set ends the cascade, with the stages after it.
            auto reads = [&](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
            const DWORD op = t[D3DTSS_COLOROP];
            const bool usesTexture =
                reads(t[D3DTSS_COLORARG1]) || (op != D3DTOP_SELECTARG1 && reads(t[D3DTSS_COLORARG2])) ||
                ((op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP) && reads(t[D3DTSS_COLORARG0])) ||
                op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
            // SELECTARG2 ignores its first argument, but the test above counts it. With argument 1
            // the texture, argument 2 the diffuse colour and no texture set, this exception keeps
            // the stage running.
            const bool selectsArg2Only = op == D3DTOP_SELECTARG2 && !reads(t[D3DTSS_COLORARG2]);
            if (!textures[count] && usesTexture && !selectsArg2Only) break;
            ffStageKey& s = key.stages[count];
            s.colorOp = static_cast<std::uint8_t>(op);
            s.colorArg0 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG0]);
            s.colorArg1 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG1]);
            s.colorArg2 = static_cast<std::uint8_t>(t[D3DTSS_COLORARG2]);
            // A disabled alpha operation passes the alpha through: it is written as selecting
            // argument 1, with that argument set to the current value.
            const DWORD alphaOp = t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : t[D3DTSS_ALPHAOP];
            s.alphaOp = static_cast<std::uint8_t>(alphaOp);
            s.alphaArg0 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG0]);
            s.alphaArg1 = static_cast<std::uint8_t>(
                t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTA_CURRENT : t[D3DTSS_ALPHAARG1]);
            s.alphaArg2 = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG2]);
            s.resultTemp = t[D3DTSS_RESULTARG] == D3DTA_TEMP;
            s.textureBound = textures[count] != nullptr;
        }
        key.stageCount = static_cast<std::uint8_t>(count);
        // Zero means no alpha test. It can't be mistaken for a comparison, as Direct3D's
        // comparison functions start at 1.
        key.alphaTest = rs[D3DRS_ALPHATESTENABLE] ? static_cast<std::uint8_t>(rs[D3DRS_ALPHAFUNC]) : 0;
        key.specularAdd = rs[D3DRS_SPECULARENABLE] != FALSE;
        // Repeats the sprite condition in the pixel half, because the generated pixel shader is
        // cached by that half alone and can't see the vertex fields.
        key.spriteCoords = points && rs[D3DRS_POINTSPRITEENABLE];
    }
    currentKey = key;
    // If this yields null, the next call fails the shortcut's test of currentProgram and tries
    // again, even though the key is no longer dirty.
    return currentProgram = programFor(key, vs, ps);
}

// Finds or links the program for a key and a pair of shaders. Linking has two halves: link starts
// it and finishLink waits for the result. While preparing is set, a program may be returned still
// pending, so many links can run together; otherwise it is finished before it is returned.
linkedProgram* device::programFor(const ffKey& key, vertexShader* vs, pixelShader* ps) {
    std::string id(reinterpret_cast<const char*>(&key), sizeof key);
    // An id of 0 stands for a generated part, and finishLink later reads the vertex id in that
    // sense.
    const std::uint32_t ids[2] = {vs ? vs->id : 0, ps ? ps->id : 0};
    id.append(reinterpret_cast<const char*>(ids), sizeof ids);
    auto found = programs.find(id);
    if (found != programs.end()) {
        linkedProgram* p = found->second.get();
        if (!p->pending || preparing || finishLink(*p)) return p;
        glDeleteProgram(p->program); // as a failed link: not kept, tried again next time
        // Erasing the entry also frees the linkedProgram, so the GL name has to be deleted first.
        programs.erase(found);
        return nullptr;
    }
    linkedProgram* made = link(key, vs, ps);
    // The entry owns the program from here on, and the failure path below frees it by erasing the
    // entry.
    if (made) programs[id].reset(made);
    if (made && !preparing && !finishLink(*made)) {
        glDeleteProgram(made->program);
        programs.erase(id);
        return nullptr;
    }
    return made;
}

// Only the key's bytes before stageCount identify the vertex part, so states that differ just in
// their texture stages share one shader. Whatever ffVertexSource depends on must lie before
// stageCount in ffKey; a field placed after it would let two different shaders share an entry.
GLuint device::ffVertexShader(const ffKey& key) {
    std::string id(reinterpret_cast<const char*>(&key), offsetof(ffKey, stageCount));
    auto found = vertexParts.find(id);
    if (found != vertexParts.end()) return found->second;
    std::string error;
    const GLuint s =
        compileShader(GL_VERTEX_SHADER, ffVertexSource(key, *activeProfile().glsl), error, false);
    vertexParts[id] = s;
    return s;
}

// The other half: the bytes from stageCount to the end. Here a change of lighting or vertex layout
// doesn't cause a new compile.
GLuint device::ffPixelShader(const ffKey& key) {
    std::string id(reinterpret_cast<const char*>(&key) + offsetof(ffKey, stageCount),
                   sizeof key - offsetof(ffKey, stageCount));
    auto found = pixelParts.find(id);
    if (found != pixelParts.end()) return found->second;
    std::string error;
    const GLuint s =
        compileShader(GL_FRAGMENT_SHADER, ffPixelSource(key, *activeProfile().glsl), error, false);
    pixelParts[id] = s;
    return s;
}

// Joins the two parts and starts the link without asking how it went. The caller must run
// finishLink before the program is used, since the uniform locations are filled in there.
linkedProgram* device::link(const ffKey& key, vertexShader* vs, pixelShader* ps) {
    const GLuint vertexPart = vs ? vs->glShader : ffVertexShader(key);
    const GLuint pixelPart = ps ? ps->glShader : ffPixelShader(key);
    if (!vertexPart || !pixelPart) return nullptr;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexPart);
    glAttachShader(program, pixelPart);
    if (activeProfile().fill == fillPath::primitives) {
        // Culling the fill modes' triangles reads their clip positions back (device_draw.cpp).
        const char* position = "gl_Position";
        // Feedback outputs take effect only at a link, so they must be named before glLinkProgram.
        glTransformFeedbackVaryings(program, 1, &position, GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program); // the parts stay attached until finishLink, for their logs
    ++programCount;
    ++stats.objectsCreated;
    auto* p = new linkedProgram;
    p->program = program;
    p->pending = true;
    p->key = key;
    p->vertexShaderId = vs ? vs->id : 0;
    p->pixelShaderId = ps ? ps->id : 0;
    // Points into the shader object, not to a copy; it is null when the vertex part is generated.
    p->vertexProgram = vs ? &vs->translated : nullptr;
    return p;
}

// Waits for a started link, then looks up the uniforms. On failure it logs the reason and returns
// false, leaving the caller to delete the program and drop its entry.
bool device::finishLink(linkedProgram& linked) {
    linkedProgram* const p = &linked;
    const GLuint program = p->program;
    // Cleared for either outcome, so the link is finished only once.
    p->pending = false;
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    GLuint parts[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 2, &count, parts);
    // The parts are detached but not deleted, because the shader objects and the part caches go on
    // using them in other programs. After a failure they stay attached for the loop that gathers
    // their logs.
    for (GLsizei i = 0; i < count; ++i)
        if (ok) glDetachShader(program, parts[i]);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::string message = std::string("program link: ") + log;
        // The fixed-function parts are compiled unchecked: their own logs say what failed.
        for (GLsizei i = 0; i < count; ++i) {
            GLint compiled = 0;
            glGetShaderiv(parts[i], GL_COMPILE_STATUS, &compiled);
            // A part that compiled has nothing to add to the message.
            if (compiled) continue;
            char partLog[2048] = {};
            glGetShaderInfoLog(parts[i], sizeof partLog, nullptr, partLog);
            message += std::string("; ") + partLog;
        }
        OutputDebugStringA((message + "\n").c_str());
        return false;
    }
    const ffKey& key = p->key;
    const bool shaderVertexPart = p->vertexShaderId != 0;
    // A uniform the program doesn't use gets location -1, which GL ignores when a value is set, so
    // programs of every kind can go through the same lookups.
    p->worldViewProj = glGetUniformLocation(program, "zt_worldViewProj");
    p->worldView = glGetUniformLocation(program, "zt_worldView");
    p->normalMatrix = glGetUniformLocation(program, "zt_normalMatrix");
    for (int i = 0; i < maxStages; ++i)
        p->texMatrix[i] = glGetUniformLocation(program, ("zt_texMatrix" + std::to_string(i)).c_str());
    p->clipAdjust = glGetUniformLocation(program, "zt_clipAdjust");
    p->viewportRect = glGetUniformLocation(program, "zt_viewportRect");
    p->textureFactor = glGetUniformLocation(program, "zt_textureFactor");
    p->stageConstants = glGetUniformLocation(program, "zt_stageConstant");
    p->alphaRef = glGetUniformLocation(program, "zt_alphaRef");
    p->vertexConstants = glGetUniformLocation(program, "zt_vc");
    p->pixelConstants = glGetUniformLocation(program, "zt_pc");
    p->bgraInputs = glGetUniformLocation(program, "zt_bgraInputs");
    p->pointSizeState = glGetUniformLocation(program, "zt_pointSizeState");
    p->pointDraw = glGetUniformLocation(program, "zt_pointDraw");
    // glUniform1i acts on the program in use, so this one is bound first, and the record in gl
    // must follow or later code would believe the old program is still bound.
    glUseProgram(program);
    gl.program = program;
    for (int i = 0; i < 16; ++i) {
        const GLint sampler = glGetUniformLocation(program, ("zt_s" + std::to_string(i)).c_str());
        // Sampler i reads texture unit i for the program's whole life, so a draw need not set the
        // samplers again.
        if (sampler >= 0) glUniform1i(sampler, i);
        p->fold[i] = glGetUniformLocation(program, ("zt_fold" + std::to_string(i)).c_str());
    }
    // Lighting is part of the generated vertex code only; with a vertex shader these locations are
    // left alone.
    if (!shaderVertexPart) locateLighting(program, key, p->lighting);
    return true;
}

} // namespace d3d9gl
