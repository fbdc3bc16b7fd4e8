// Before the program starts: the worker pool runs on the page's one thread.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
    ENV['ZANTHOPIA_THREADS'] = '1';
});

// The renderer's name as the desktop's GL driver gives it. Browsers answer GL_RENDERER with a
// generic "WebKit WebGL" and tell the real renderer only through WEBGL_debug_renderer_info, often
// wrapped as "ANGLE (vendor, device details, backend)"; the setup dialog lists the device.
function ztRendererName(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    let name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    if (name.startsWith('ANGLE (') && name.endsWith(')')) {
        const parts = name.slice(7, -1).split(', ');
        name = parts.length > 1 ? parts[1] : parts[0];
        const inner = /^(?:Vulkan|OpenGL)[^(]*\((.*)\)$/.exec(name); // "Vulkan 1.3.0 (SwiftShader Device (...))"
        if (inner) name = inner[1];
        const colon = name.indexOf(': ');                         // "ANGLE Metal Renderer: Apple M1"
        if (colon >= 0) name = name.slice(colon + 2);
    }
    name = name.replace(/ Direct3D.*$/, '').replace(/\s*\(.*$/, '').trim();
    return name || 'WebGL 2';
}

(function () {
    if (typeof WebGL2RenderingContext === 'undefined') return;
    const getParameter = WebGL2RenderingContext.prototype.getParameter;
    const names = new WeakMap();
    WebGL2RenderingContext.prototype.getParameter = function (which) {
        if (which !== 0x1F01) return getParameter.call(this, which); // GL_RENDERER
        if (!names.has(this)) names.set(this, ztRendererName(this));
        return names.get(this);
    };
})();
