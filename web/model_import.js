// Models in the page: assimp built for WebAssembly (npm assimpjs) reads the
// model, whose scene comes out as binary glTF (exact 32-bit floats); that
// scene is walked as the native reader walks assimp's (tools/model_read.cpp:
// nodes depth first, transforms in 32-bit floats, mirrored nodes rewound, the
// up axis by file type) into the neutral model, which the conversion built
// for WebAssembly (web/convert_main.cpp) turns into a world's files. The
// palette of a textured model is chosen here with image-q (MIT), into the
// free entries the conversion leaves. Works in the page (window.ModelImport)
// and in node (require).
'use strict';
(function (exports) {
  const f32 = Math.fround;

  // File types assimp reads as a model (the main file of a set).
  const MODEL_TYPES = new Set(['3d', '3ds', '3mf', 'ac', 'ac3d', 'acc', 'amf', 'ase', 'ask', 'b3d', 'blend', 'bvh',
    'cob', 'csm', 'dae', 'dxf', 'enff', 'fbx', 'glb', 'gltf', 'hmp', 'ifc', 'ifczip', 'irr', 'irrmesh', 'lwo', 'lws',
    'lxo', 'md2', 'md3', 'md5anim', 'md5camera', 'md5mesh', 'mdc', 'mdl', 'mesh', 'ms3d', 'ndo', 'nff', 'obj', 'off',
    'ogex', 'ply', 'pmx', 'prj', 'q3o', 'q3s', 'scn', 'sib', 'smd', 'stl', 'stp', 'ter', 'uc', 'vta', 'x', 'x3d',
    'x3db', 'xgl', 'xml', 'zae', 'zgl']);
  const extension = (name) => {
    const dot = name.lastIndexOf('.');
    return dot > name.lastIndexOf('/') ? name.slice(dot + 1).toLowerCase() : '';
  };
  const isModelName = (name) => MODEL_TYPES.has(extension(name));
  // The model among a set of file names: none when the set is a world.
  function modelName(names) {
    if (names.includes('world.wdb')) return null;
    return names.filter(isModelName).sort()[0] || null;
  }
  const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);

  // The key in files (Map path -> bytes) of a file that the importer or a
  // material names: the path as named, else its base name, each first as
  // spelt and then in any case (assimpjs asks for every file in lower case;
  // the files keep their own names). Null when none is there.
  function findFile(files, name) {
    const path = name.replace(/\\/g, '/');
    const tries = [path, baseName(path)];
    for (const t of tries) if (files.has(t)) return t;
    const keys = [...files.keys()].sort();
    for (const t of tries) {
      const lower = t.toLowerCase();
      const match = keys.find((k) => k.toLowerCase() === lower);
      if (match) return match;
    }
    return null;
  }

  // Files larger than this are not searched for the spelling of a name.
  const SPELLING_SCAN_MAX = 64 << 20;
  const texts = new WeakMap();  // bytes -> {text, lower}: each file decoded once
  function textOf(bytes) {
    if (!texts.has(bytes)) {
      const text = new TextDecoder('latin1').decode(bytes);
      texts.set(bytes, { text, lower: text.toLowerCase() });  // one character for one in latin-1
    }
    return texts.get(bytes);
  }
  // The spellings of name (asked for in lower case) that the files hold, as
  // written there, its slashes either way: the names to fetch a file of the
  // site by, whose server tells the case apart.
  function spellings(files, name) {
    const found = new Set();
    for (const wanted of new Set([name.toLowerCase(), name.toLowerCase().replace(/\//g, '\\')])) {
      for (const bytes of files.values()) {
        if (bytes.length > SPELLING_SCAN_MAX) continue;
        const { text, lower } = textOf(bytes);
        for (let at = lower.indexOf(wanted); at >= 0; at = lower.indexOf(wanted, at + 1)) {
          found.add(text.slice(at, at + wanted.length).replace(/\\/g, '/'));
        }
      }
    }
    found.delete(name);
    return [...found].sort();
  }

  // ---- the up axis the file declares (as tools/model_read.cpp) ----
  const AXES = ['+x', '-x', '+y', '-y', '+z', '-z'];  // the order of ALL_UP_AXES
  // UpAxis and UpAxisSign of an FBX file's global settings, binary or text.
  function fbxUp(bytes) {
    const text = new TextDecoder('latin1').decode(bytes);
    const value = (key) => {
      const ascii = text.match(new RegExp(`"${key}",\\s*"int",\\s*"Integer",\\s*"[^"]*",\\s*(-?\\d+)`));
      if (ascii) return Number(ascii[1]);
      // Binary: the name, then the strings "int", "Integer", "", then an int32 ('I').
      const at = text.indexOf(`S${String.fromCharCode(key.length)}\0\0\0${key}`);
      if (at < 0) return null;
      let p = at + 5 + key.length;
      for (let k = 0; k < 3; ++k) {
        if (text[p] !== 'S') return null;
        p += 5 + new DataView(bytes.buffer, bytes.byteOffset + p + 1, 4).getUint32(0, true);
      }
      return text[p] === 'I' ? new DataView(bytes.buffer, bytes.byteOffset + p + 1, 4).getInt32(0, true) : null;
    };
    const axis = value('UpAxis');
    const sign = value('UpAxisSign');
    if (axis === null || sign === null || axis < 0 || axis > 2 || (sign !== 1 && sign !== -1)) return null;
    return { up: 2 * axis + (sign > 0 ? 0 : 1), reason: `the FBX file declares UpAxis ${axis}, UpAxisSign ${sign}` };
  }
  function declaredUp(name, bytes) {
    const type = extension(name);
    if (type === 'gltf' || type === 'glb') return { up: 2, reason: 'glTF files are y-up' };
    if (type === 'dae' || type === 'zae') return { up: 2, reason: 'assimp turns Collada files to y-up' };
    if (type === 'fbx') return fbxUp(bytes) || { up: -1, reason: 'the FBX file declares no up axis; assumed' };
    // Formats whose files keep their tool's axes: Blender's and Valve's
    // engines are z-up, and assimp keeps them so.
    if (type === 'blend' || type === 'smd') {
      return { up: 4, reason: `${type === 'blend' ? 'Blender' : 'SMD'} files are z-up (&up= in the address picks another)` };
    }
    return { up: -1, reason: 'the file declares no up axis; assumed (&up= in the address picks another)' };
  }

  // ---- binary glTF ----
  function parseGlb(glb) {
    const view = new DataView(glb.buffer, glb.byteOffset, glb.byteLength);
    if (glb.byteLength < 20 || view.getUint32(0, true) !== 0x46546c67) throw new Error('the importer gave no glTF');
    let json = null;
    let bin = new Uint8Array(0);
    for (let p = 12; p + 8 <= glb.byteLength;) {
      const length = view.getUint32(p, true);
      const type = view.getUint32(p + 4, true);
      const chunk = glb.subarray(p + 8, p + 8 + length);
      if (type === 0x4e4f534a) json = JSON.parse(new TextDecoder().decode(chunk));
      else if (type === 0x004e4942) bin = chunk;
      p += 8 + length;
    }
    if (!json) throw new Error('the importer gave no glTF');
    return { json, bin };
  }
  const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
  // An accessor's values as rows of numbers (normalised integers to 0..1).
  function readAccessor(gltf, index) {
    const accessor = gltf.json.accessors[index];
    const view = gltf.json.bufferViews[accessor.bufferView];
    const n = COMPONENTS[accessor.type];
    const size = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 }[accessor.componentType];
    const stride = view.byteStride || n * size;
    const data = new DataView(gltf.bin.buffer, gltf.bin.byteOffset + (view.byteOffset || 0) + (accessor.byteOffset || 0));
    const get = {
      5120: (p) => data.getInt8(p), 5121: (p) => data.getUint8(p), 5122: (p) => data.getInt16(p, true),
      5123: (p) => data.getUint16(p, true), 5125: (p) => data.getUint32(p, true), 5126: (p) => data.getFloat32(p, true),
    }[accessor.componentType];
    const scale = accessor.normalized ? { 5120: 127, 5121: 255, 5122: 32767, 5123: 65535 }[accessor.componentType] : 1;
    const rows = [];
    for (let i = 0; i < accessor.count; ++i) {
      const row = [];
      for (let c = 0; c < n; ++c) row.push(get(i * stride + c * size) / scale);
      rows.push(row);
    }
    return rows;
  }

  // ---- 4x4 matrices in 32-bit floats, as assimp's (rows a..d, columns 1..4) ----
  const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  // this * m, each element summed left to right as aiMatrix4x4::operator*=.
  function multiply(t, m) {
    const out = [];
    for (let i = 0; i < 4; ++i) {
      for (let j = 0; j < 4; ++j) {
        let sum = f32(m[j] * t[4 * i]);
        for (let k = 1; k < 4; ++k) sum = f32(sum + f32(m[4 * k + j] * t[4 * i + k]));
        out.push(sum);
      }
    }
    return out;
  }
  function transformPoint(m, v) {
    const out = [];
    for (let i = 0; i < 3; ++i) {
      let sum = f32(m[4 * i] * v[0]);
      sum = f32(sum + f32(m[4 * i + 1] * v[1]));
      sum = f32(sum + f32(m[4 * i + 2] * v[2]));
      out.push(f32(sum + m[4 * i + 3]));
    }
    return out;
  }
  // The sign of aiMatrix4x4::Determinant, term by term in 32-bit floats.
  const DETERMINANT_TERMS = ['+0123', '-0132', '+0231', '-0213', '+0312', '-0321', '-1230', '+1203', '-1302',
    '+1320', '-1023', '+1032', '+2301', '-2310', '+2013', '-2031', '+2130', '-2103', '-3012', '+3021', '-3120',
    '+3102', '-3201', '+3210'];
  function determinant(m) {
    let sum = 0;
    DETERMINANT_TERMS.forEach((term, n) => {
      let product = m[Number(term[1])];
      for (let row = 1; row < 4; ++row) product = f32(product * m[4 * row + Number(term[row + 1])]);
      sum = n === 0 ? product : f32(term[0] === '+' ? sum + product : sum - product);
    });
    return sum;
  }
  // A glTF node's local transform in assimp's layout: its matrix (column
  // major), else its translation, rotation and scale.
  function localMatrix(node) {
    if (node.matrix) {
      const m = node.matrix.map(f32);
      return [0, 1, 2, 3].flatMap((row) => [0, 1, 2, 3].map((col) => m[4 * col + row]));
    }
    const [tx, ty, tz] = node.translation || [0, 0, 0];
    const [x, y, z, w] = node.rotation || [0, 0, 0, 1];
    const [sx, sy, sz] = node.scale || [1, 1, 1];
    return [
      (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y - z * w) * sy, 2 * (x * z + y * w) * sz, tx,
      2 * (x * y + z * w) * sx, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z - x * w) * sz, ty,
      2 * (x * z - y * w) * sx, 2 * (y * z + x * w) * sy, (1 - 2 * (x * x + y * y)) * sz, tz,
      0, 0, 0, 1].map(f32);
  }

  const WRAPS = { 10497: 0, 33648: 1, 33071: 2 };  // repeat, mirror, clamp

  // The one line for an importer stopped by a JavaScript error rather than
  // a refusal: the stack of a deep node tree (assimp walks it by
  // recursion), or the heap (a C++ exception that left the WebAssembly is
  // its number, not an Error).
  const outOfMemory = (main) => new Error(`${main}: too large or malformed: the page's importer ran out of memory`);
  function stopped(main, e) {
    if (e instanceof RangeError && /call stack/i.test(e.message)) return new Error(`${main}: nested too deeply to import`);
    const wasm = typeof WebAssembly === 'object' && e instanceof WebAssembly.RuntimeError;
    return typeof e === 'number' || e instanceof RangeError || wasm ? outOfMemory(main) : e;
  }

  // ---- assimp ----
  // Reads the model `main` of files (Map name -> bytes) with assimp into
  // binary glTF. fetchMore(names) may fetch files the importer asked for and
  // were missing (a model on the site); it resolves with a Map of those found.
  async function readScene(ajs, files, main, fetchMore) {
    const missing = new Map();  // asked name -> the name the message gives
    for (let round = 0; ; ++round) {
      const asked = new Set();
      let result;
      try {
        result = ajs.ConvertFile(main, 'glb2', files.get(main),
          (name) => {
            if (!findFile(files, name)) asked.add(name);
            return findFile(files, name) !== null;
          },
          (name) => files.get(findFile(files, name)));
      } catch (e) {
        throw stopped(main, e);
      }
      const wanted = [...asked].filter((n) => !missing.has(n));
      if (fetchMore && wanted.length && round < 4) {
        // Each by its name as asked and as the model's files spell it.
        const names = new Map(wanted.map((n) => [n, [n, ...spellings(files, n)]]));
        const found = await fetchMore([...new Set([...names.values()].flat())]);
        let more = false;
        for (const [name, tries] of names) {
          const got = tries.find((t) => found.has(t));
          if (got) {
            files.set(got, found.get(got));
            more = true;
          } else {
            missing.set(name, tries[tries.length - 1]);
          }
        }
        if (more) continue;
      }
      if (!result.IsSuccess() || result.FileCount() === 0) {
        throw new Error(`${main}: not a readable ${extension(main) ? `.${extension(main)} model` : 'model file'} ` +
          `(assimp could not import it${missing.size ? `; missing ${[...missing.values()].join(', ')}` : ''})`);
      }
      return parseGlb(result.GetFile(0).GetContent());
    }
  }

  // ---- the neutral model ----
  // The pictures of materials: found among files (as named, else the bare
  // name) or fetched, decoded by decodePicture(bytes, name) into
  // {width, height, rgba}.
  // Models name the pictures of the machine they were made on
  // ("D:\\art\\Wood.JPG") or a placeholder where their format keeps the skin
  // apart ("$texture_dummy.bmp" of MD2): a picture not found as named is
  // looked for as tools/picture_lookup.h says, among the opened files.
  const PICTURE_TYPES = ['png', 'jpg', 'jpeg', 'bmp', 'tga', 'gif', 'psd'];
  const SKIN_MODELS = ['md2', 'md3', 'mdc', 'mdl'];  // formats whose skins go beside the model
  const stem = (name) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);
  const folderOf = (name) => name.slice(0, name.lastIndexOf('/') + 1);
  // The pictures named after the model among names, in its folder: its
  // name with a picture extension, then with digits after it, in any case.
  function skins(names, main) {
    if (!SKIN_MODELS.includes(extension(main))) return [];
    const folder = folderOf(main);
    const own = stem(baseName(main)).toLowerCase();
    const beside = names.filter((n) => folderOf(n) === folder && PICTURE_TYPES.includes(extension(n))).sort();
    const rest = (n) => (stem(baseName(n)).toLowerCase().startsWith(own) ? stem(baseName(n)).slice(own.length) : null);
    return [...beside.filter((n) => rest(n) === ''), ...beside.filter((n) => /^\d+$/.test(rest(n) || ''))];
  }
  // {key, reason} of the picture path names among files (reason empty when
  // it is as named), or null.
  function findPicture(files, path, main) {
    const folder = folderOf(main);
    for (const named of [folder + path, path]) if (files.has(named)) return { key: named, reason: '' };
    const keys = [...files.keys()].sort();
    const anyCase = (p) => keys.find((k) => k.toLowerCase() === p.toLowerCase());
    const other = anyCase(folder + path) || anyCase(path);
    if (other) return { key: other, reason: 'its name in another case' };
    const own = anyCase(folder + baseName(path));
    if (own) return { key: own, reason: 'its name, in the model\'s folder' };
    const skin = skins(keys, main)[0];
    return skin ? { key: skin, reason: 'the skin named after the model' } : null;
  }

  async function readPicture(gltf, image, files, decodePicture, fetchMore, embeddedNumber, main) {
    let bytes = null;
    let name;
    let problem = '';
    let source = '';  // the file read when not the one named, and why
    if (image.bufferView !== undefined) {
      name = `embedded picture ${embeddedNumber}`;
      const view = gltf.json.bufferViews[image.bufferView];
      bytes = gltf.bin.subarray(view.byteOffset || 0, (view.byteOffset || 0) + view.byteLength);
    } else {
      name = image.uri || '';
      const path = name.replace(/\\/g, '/');
      if (path.startsWith('data:')) {
        bytes = Uint8Array.from(atob(path.slice(path.indexOf(',') + 1)), (c) => c.charCodeAt(0));
        name = `embedded picture ${embeddedNumber}`;
      }
      const found = bytes ? null : findPicture(files, path, main);
      if (found) {
        bytes = files.get(found.key);
        if (found.reason) source = `${found.key}, ${found.reason}`;
      }
      if (!bytes && fetchMore) {
        // As named and as the model's files spell it, else a skin beside the model.
        const own = stem(baseName(main));
        const guesses = SKIN_MODELS.includes(extension(main)) ? PICTURE_TYPES.map((type) => `${own}.${type}`) : [];
        const tries = [path, ...spellings(files, path), ...guesses];
        const fetched = await fetchMore(tries);
        const got = tries.find((t) => fetched.has(t));
        if (got) {
          bytes = fetched.get(got);
          if (got !== path) source = `${got}, ${guesses.includes(got) ? 'the skin named after the model' : 'its name in another case'}`;
        }
      }
      if (!bytes) problem = `${path}: ${fetchMore ? 'cannot be fetched' : 'not among the opened files'}`;
    }
    if (bytes) {
      try {
        return Object.assign({ name, problem: '', source }, await decodePicture(bytes, name));
      } catch (e) {
        problem = `not a picture the page decodes (${e.message})`;
      }
    }
    return { name, width: 0, height: 0, rgba: new Uint8Array(0), problem, source };
  }

  async function neutralModel(gltf, files, main, decodePicture, fetchMore) {
    const json = gltf.json;
    const model = { meshes: [], materials: [], pictures: [] };
    Object.assign(model, declaredUp(main, files.get(main)));
    const pictureOfImage = new Map();
    let embedded = 0;
    const uvChannel = [];
    for (const material of json.materials || []) {
      const pbr = material.pbrMetallicRoughness || {};
      const colour = (pbr.baseColorFactor || [1, 1, 1, 1]).slice(0, 3).map(f32);
      const out = { colour, picture: -1, wrapU: 0, wrapV: 0 };
      const info = pbr.baseColorTexture;
      const texture = info && json.textures && json.textures[info.index];
      if (texture && texture.source !== undefined) {
        const sampler = (json.samplers || [])[texture.sampler] || {};
        out.wrapU = WRAPS[sampler.wrapS] || 0;
        out.wrapV = WRAPS[sampler.wrapT] || 0;
        if (!pictureOfImage.has(texture.source)) {
          const image = json.images[texture.source];
          pictureOfImage.set(texture.source, model.pictures.length);
          model.pictures.push(await readPicture(gltf, image, files, decodePicture, fetchMore, embedded, main));
          if (image.bufferView !== undefined || (image.uri || '').startsWith('data:')) ++embedded;
        }
        out.picture = pictureOfImage.get(texture.source);
      }
      uvChannel.push(info && info.texCoord ? info.texCoord : 0);
      model.materials.push(out);
    }
    const scene = (json.scenes || [])[json.scene || 0] || { nodes: [] };
    // Nodes depth first, each before its children, by a stack of
    // [node, parent's transform] (the tree may be deeper than the call stack).
    const pending = (scene.nodes || []).map((root) => [root, IDENTITY]).reverse();
    while (pending.length) {
      const [index, parent] = pending.pop();
      const node = json.nodes[index];
      const global = multiply(parent, localMatrix(node));
      // A mirroring transform turns the winding over; undo that so that the
      // outside stays the front.
      const mirrored = determinant(global) < 0;
      const mesh = node.mesh !== undefined ? json.meshes[node.mesh] : null;
      for (const primitive of mesh ? mesh.primitives : []) {
        const out = { name: mesh.name || `mesh ${node.mesh}`, material: primitive.material ?? -1, corners: [],
          uvs: [], colours: [] };
        const attributes = primitive.attributes;
        const positions = readAccessor(gltf, attributes.POSITION);
        const channel = out.material >= 0 ? uvChannel[out.material] : 0;
        const uvs = attributes[`TEXCOORD_${channel}`] !== undefined ? readAccessor(gltf, attributes[`TEXCOORD_${channel}`]) : null;
        const colours = attributes.COLOR_0 !== undefined ? readAccessor(gltf, attributes.COLOR_0) : null;
        const indices = primitive.indices !== undefined ? readAccessor(gltf, primitive.indices).map((r) => r[0])
          : positions.map((_, i) => i);
        if ((primitive.mode ?? 4) === 4) {
          for (let t = 0; t + 2 < indices.length; t += 3) {
            if (![0, 1, 2].every((c) => indices[t + c] < positions.length)) continue;
            for (let c = 0; c < 3; ++c) {
              const i = indices[t + (mirrored ? 2 - c : c)];
              out.corners.push(transformPoint(global, positions[i]));
              // glTF's v runs down the picture: the exporter wrote 1 - v.
              if (uvs) out.uvs.push([uvs[i][0], f32(1 - uvs[i][1])]);
              if (colours) out.colours.push(colours[i].slice(0, 3));
            }
          }
        }
        model.meshes.push(out);
      }
      for (const child of [...(node.children || [])].reverse()) pending.push([child, global]);
    }
    return model;
  }

  // ---- the buffer the conversion reads (web/convert_main.cpp) ----
  function encodeModel(model, options) {
    const parts = [];
    let size = 0;
    const put = (bytes) => {
      parts.push(bytes);
      size += bytes.length;
    };
    const scalar = (setter, bytes, value) => {
      const b = new Uint8Array(bytes);
      new DataView(b.buffer)[setter](0, value, true);
      put(b);
    };
    const u8 = (v) => put(Uint8Array.of(v & 255));
    const u32 = (v) => scalar('setUint32', 4, v);
    const i32 = (v) => scalar('setInt32', 4, v);
    const floats = (rows, n) => {
      const b = new Float32Array(rows.length * n);
      rows.forEach((row, i) => { for (let c = 0; c < n; ++c) b[i * n + c] = row[c]; });
      put(new Uint8Array(b.buffer));
    };
    const string = (s) => {
      const b = new TextEncoder().encode(s);
      u32(b.length);
      put(b);
    };
    put(new TextEncoder().encode('VMDL'));
    u32(1);
    u8(options.up ?? -1);
    u8(options.split ? 1 : 0);
    u8(options.flip ? 1 : 0);
    u8(options.dither ? 1 : 0);
    u8(model.up);
    string(model.reason);
    u32(model.pictures.length);
    for (const p of model.pictures) {
      string(p.name);
      u32(p.width);
      u32(p.height);
      string(p.problem);
      string(p.source || '');
      put(p.rgba);
    }
    u32(model.materials.length);
    for (const m of model.materials) {
      u8(m.colour ? 1 : 0);
      floats([m.colour || [0, 0, 0]], 3);
      i32(m.picture);
      u8(m.wrapU);
      u8(m.wrapV);
    }
    u32(model.meshes.length);
    for (const mesh of model.meshes) {
      string(mesh.name);
      i32(mesh.material);
      u32(mesh.corners.length);
      u8(mesh.uvs.length ? 1 : 0);
      u8(mesh.colours.length ? 1 : 0);
      floats(mesh.corners, 3);
      if (mesh.uvs.length) floats(mesh.uvs, 2);
      if (mesh.colours.length) floats(mesh.colours, 3);
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const b of parts) {
      out.set(b, at);
      at += b.length;
    }
    return out;
  }

  // ---- the palette step: image-q into the free entries ----
  const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);  // 6-bit level to 8 bits
  const narrow = (c) => Math.floor((c * 63 + 127) / 255);
  // The free entries firstFree..lastFree chosen for the opaque pixels of
  // atlas (320 x 200 RGBA), the other entries of fixed (6-bit levels) kept;
  // every opaque pixel the nearest entry (error diffusion when dither).
  function choosePalette(imageq, atlas, fixed, firstFree, lastFree, dither) {
    const palette = Uint8Array.from(fixed);
    for (let i = firstFree; i <= lastFree; ++i) palette.fill(0, 3 * i, 3 * i + 3);
    const pixels = new Uint8Array(320 * 200);
    const opaque = [];
    for (let i = 0; i < 320 * 200; ++i) if (atlas[4 * i + 3] !== 0) opaque.push(i);
    if (!opaque.length || lastFree < firstFree) return { palette, pixels };
    const chosenRgba = new Uint8Array(opaque.length * 4);
    opaque.forEach((i, k) => {
      chosenRgba.set(atlas.subarray(4 * i, 4 * i + 3), 4 * k);
      chosenRgba[4 * k + 3] = 255;
    });
    const distance = new imageq.distance.Euclidean();
    const quantiser = new imageq.palette.WuQuant(distance, lastFree - firstFree + 1);
    quantiser.sample(imageq.utils.PointContainer.fromUint8Array(chosenRgba, opaque.length, 1));
    // Every entry that a pixel may take: the kept ones (each colour once),
    // then the chosen colours that are not already kept ones, in order.
    const entries = [];
    const seen = new Set();
    for (let i = 0; i < 256; ++i) {
      if (i >= firstFree && i <= lastFree) continue;
      const rgb = [widen(palette[3 * i]), widen(palette[3 * i + 1]), widen(palette[3 * i + 2])];
      if (!seen.has(rgb.join(','))) {
        seen.add(rgb.join(','));
        entries.push({ index: i, rgb });
      }
    }
    const kept = entries.length;
    let next = firstFree;
    for (const p of quantiser.quantizeSync().getPointContainer().getPointArray()) {
      const near = entries.slice(0, kept).some((e) => (p.r - e.rgb[0]) ** 2 + (p.g - e.rgb[1]) ** 2 + (p.b - e.rgb[2]) ** 2 <= 12);
      if (near || next > lastFree) continue;
      palette.set([narrow(p.r), narrow(p.g), narrow(p.b)], 3 * next);
      entries.push({ index: next, rgb: [0, 1, 2].map((c) => widen(palette[3 * next + c])) });
      ++next;
    }
    const nearest = (r, g, b) => {
      let best = entries[0];
      let bestDistance = Infinity;
      for (const e of entries) {
        const d = (r - e.rgb[0]) ** 2 + (g - e.rgb[1]) ** 2 + (b - e.rgb[2]) ** 2;
        if (d < bestDistance) {
          bestDistance = d;
          best = e;
        }
      }
      return best;
    };
    if (!dither) {
      const memo = new Map();
      for (const i of opaque) {
        const key = (atlas[4 * i] << 16) | (atlas[4 * i + 1] << 8) | atlas[4 * i + 2];
        if (!memo.has(key)) memo.set(key, nearest(atlas[4 * i], atlas[4 * i + 1], atlas[4 * i + 2]).index);
        pixels[i] = memo.get(key);
      }
      return { palette, pixels };
    }
    // Floyd-Steinberg over the opaque pixels, row by row.
    const error = new Float32Array(320 * 200 * 3);
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        const i = y * 320 + x;
        if (atlas[4 * i + 3] === 0) continue;
        const want = [0, 1, 2].map((c) => Math.min(255, Math.max(0, atlas[4 * i + c] + error[3 * i + c])));
        const e = nearest(want[0], want[1], want[2]);
        pixels[i] = e.index;
        const spread = [[1, 0, 7], [-1, 1, 3], [0, 1, 5], [1, 1, 1]];
        for (const [dx, dy, w] of spread) {
          const nx = x + dx;
          const ny = y + dy;
          if (nx < 0 || nx >= 320 || ny >= 200) continue;
          for (let c = 0; c < 3; ++c) error[3 * (ny * 320 + nx) + c] += ((want[c] - e.rgb[c]) * w) / 16;
        }
      }
    }
    return { palette, pixels };
  }

  // ---- TGA, which browsers do not decode ----
  // Colour-mapped, true-colour and grey pictures, plain or run-length
  // encoded: {width, height, rgba} (top row first), or null when not a TGA.
  function decodeTga(bytes) {
    if (bytes.length < 18) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const [idLength, mapType, type] = bytes;
    const mapFirst = view.getUint16(3, true);
    const mapLength = view.getUint16(5, true);
    const mapBits = bytes[7];
    const width = view.getUint16(12, true);
    const height = view.getUint16(14, true);
    const bits = bytes[16];
    const kind = type & 7;  // 1 colour-mapped, 2 true-colour, 3 grey; +8 run-length encoded
    if (![1, 2, 3].includes(kind) || (type & ~11) !== 0 || !width || !height || mapType > 1) return null;
    const depth = kind === 1 ? mapBits : bits;
    if (![8, 15, 16, 24, 32].includes(depth) || (kind === 1 && bits !== 8)) return null;
    // One colour of `size` bytes at p as RGBA.
    const colour = (p, size, grey) => {
      if (grey) return [bytes[p], bytes[p], bytes[p], size === 2 ? bytes[p + 1] : 255];
      if (size <= 2) {
        const v = bytes[p] | (bytes[p + 1] << 8);
        const five = (x) => ((x & 31) << 3) | ((x & 31) >> 2);
        return [five(v >> 10), five(v >> 5), five(v), 255];
      }
      return [bytes[p + 2], bytes[p + 1], bytes[p], size === 4 ? bytes[p + 3] : 255];
    };
    let p = 18 + idLength;
    const map = [];
    if (mapType === 1) {
      const size = Math.ceil(mapBits / 8);
      for (let i = 0; i < mapLength; ++i, p += size) map.push(colour(p, size, false));
    }
    const size = Math.ceil(bits / 8);
    const pixel = (at) => {
      if (kind === 1) return map[bytes[at] - mapFirst] || [0, 0, 0, 255];
      return colour(at, size, kind === 3);
    };
    const count = width * height;
    const rgba = new Uint8Array(count * 4);
    const put = (i) => {
      if (p + size > bytes.length) throw new Error('the TGA picture ends early');
      rgba.set(pixel(p), 4 * i);
    };
    for (let i = 0; i < count;) {
      const header = type & 8 ? bytes[p++] : 0;
      const run = Math.min((header & 127) + 1, count - i);
      if (header & 128) {
        put(i);
        for (let k = 1; k < run; ++k) rgba.copyWithin(4 * (i + k), 4 * i, 4 * i + 4);
        p += size;
      } else {
        for (let k = 0; k < run; ++k, p += size) put(i + k);
      }
      i += run;
    }
    // Rows run up the picture unless bit 5 of the descriptor says otherwise.
    if ((bytes[17] & 32) === 0) {
      const row = width * 4;
      const flipped = new Uint8Array(rgba.length);
      for (let y = 0; y < height; ++y) flipped.set(rgba.subarray(y * row, (y + 1) * row), (height - 1 - y) * row);
      return { width, height, rgba: flipped };
    }
    return { width, height, rgba };
  }

  // ---- the whole import ----
  // Imports the model `main` of files into a world: resolves with
  // {files: Map name -> bytes, report: [lines]}. tools: {assimp, converter,
  // imageq, decodePicture, fetchMore?}; options: {up, split, flip, dither}.
  async function importModel(files, main, tools, options = {}) {
    files = new Map(files);
    const gltf = await readScene(tools.assimp, files, main, tools.fetchMore);
    const model = await neutralModel(gltf, files, main, tools.decodePicture, tools.fetchMore);
    const buffer = encodeModel(model, options);
    const c = tools.converter;
    c.choosePalette = (atlas, fixed, first, last, dither) => choosePalette(tools.imageq, atlas, fixed, first, last, dither);
    let ok;
    try {
      const at = c._malloc(buffer.length);
      if (!at) throw outOfMemory(main);
      c.HEAPU8.set(buffer, at);
      ok = c._ConvertModel(at, buffer.length);
      c._free(at);
    } catch (e) {
      throw stopped(main, e);
    }
    const message = c.UTF8ToString(c._ConvertMessage());
    if (!ok) throw new Error(`${main}: ${message}`);
    const out = c.HEAPU8.slice(c._ConvertOutput(), c._ConvertOutput() + c._ConvertOutputSize());
    const view = new DataView(out.buffer);
    const world = new Map();
    let p = 4;
    for (let n = view.getUint32(0, true); n > 0; --n) {
      const nameLength = view.getUint32(p, true);
      const name = new TextDecoder().decode(out.subarray(p + 4, p + 4 + nameLength));
      p += 4 + nameLength;
      const size = view.getUint32(p, true);
      world.set(name, out.slice(p + 4, p + 4 + size));
      p += 4 + size;
    }
    return { files: world, report: message.split('\n').filter(Boolean) };
  }

  Object.assign(exports, { isModelName, modelName, importModel, choosePalette, decodeTga, AXES });
})(typeof module === 'object' && module.exports ? module.exports : (window.ModelImport = {}));
