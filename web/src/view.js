// The zone drawn with three.js: one point per light at its real position,
// in 3-D (orbit, zoom, pan) or flat, seen from the front (for grids). A
// point's size is a share of the lights' spacing, so dots keep their
// proportion at any zoom and in both views; the wiring overlay draws the
// order the lights are addressed in, light 0 ringed.
//
// Colours are shown exactly as sent: colour management is off, the output
// colour space is linear sRGB (no conversion), there is no tone mapping, and
// the points' own shader writes the light's bytes straight to the canvas,
// so a light sent as (200, 40, 0) shows as (200, 40, 0).
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

THREE.ColorManagement.enabled = false;

const vertexShader = `
precision highp float;
uniform mat4 modelViewMatrix;
uniform mat4 projectionMatrix;
uniform float pointSize;   // a share of the light's spacing
uniform float halfHeight;  // of the drawing buffer, in pixels
attribute vec3 position;
attribute vec4 color;
attribute float spacing;   // millimetres to the light's neighbours
varying vec3 vColor;
void main() {
  vColor = color.rgb;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
  gl_PointSize = max(2.0, pointSize * spacing * projectionMatrix[1][1] * halfHeight / gl_Position.w);
}`;

// The usual distance from a light to its nearest neighbour (mm): the median
// over a sample of lights, so a large layout costs little.
function typicalSpacing(positions, first, n) {
  if (n < 2) return 10;
  const step = Math.max(1, Math.floor(n / 200));
  const nearest = [];
  for (let i = first; i < first + n; i += step) {
    let best = Infinity;
    for (let j = first; j < first + n; j++) {
      if (j === i) continue;
      const d = Math.hypot(positions[3 * i] - positions[3 * j], positions[3 * i + 1] - positions[3 * j + 1],
                           positions[3 * i + 2] - positions[3 * j + 2]);
      if (d > 0 && d < best) best = d;
    }
    if (best < Infinity) nearest.push(best);
  }
  nearest.sort((a, b) => a - b);
  return nearest.length ? nearest[Math.floor(nearest.length / 2)] : 10;
}

const fragmentShader = `
precision highp float;
varying vec3 vColor;
void main() {
  gl_FragColor = vec4(vColor, 1.0);
}`;

export class ZoneView {
  constructor(container) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: false });
    this.renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    this.renderer.toneMapping = THREE.NoToneMapping;
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.renderer.setClearColor(0x000000, 1);
    container.appendChild(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.material = new THREE.RawShaderMaterial({
      vertexShader,
      fragmentShader,
      uniforms: { pointSize: { value: 8 }, halfHeight: { value: 1 } },
    });
    this.perspective = new THREE.PerspectiveCamera(45, 1, 1, 1e7);
    this.flat = new THREE.OrthographicCamera(-1, 1, 1, -1, -1e7, 1e7);
    this.kind = '3d';
    this.camera = this.perspective;
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => (this.dirty = true));
    this.dirty = true;
    this.share = 0.6;  // a point's size as a share of the spacing
    this.spacing = 10;
    this.drawn = 0;  // frames of the stream drawn so far
    this.pendingFrame = false;
    new ResizeObserver(() => this.resize()).observe(container);
    const tick = () => {
      if (this.dirty && this.points) {
        this.renderer.render(this.scene, this.camera);
        if (this.pendingFrame) this.drawn++;
        this.pendingFrame = false;
        this.dirty = false;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // layout: {positions: [x, y, z, ...] in mm, min, max}. The zone's y grows
  // downwards (as in a grid), the view's upwards. `groups`: [first, count]
  // of lights each with a spacing of its own (a show's zones); none: one.
  setLayout(layout, groups = []) {
    if (this.points) {
      this.scene.remove(this.points);
      this.points.geometry.dispose();
    }
    this.setWiring(false);
    const n = layout.lights;
    const positions = new Float32Array(3 * n);
    const c = [0, 1, 2].map((i) => (layout.min[i] + layout.max[i]) / 2);
    for (let i = 0; i < n; i++) {
      positions[3 * i] = layout.positions[3 * i] - c[0];
      positions[3 * i + 1] = -(layout.positions[3 * i + 1] - c[1]);
      positions[3 * i + 2] = layout.positions[3 * i + 2] - c[2];
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    // Four bytes a light: a 3-byte attribute is widened by the GL layer on
    // every upload, which costs more than doing it here.
    this.colors = new Uint8Array(4 * n);
    this.colorAttribute = new THREE.BufferAttribute(this.colors, 4, true);
    this.colorAttribute.setUsage(THREE.DynamicDrawUsage);
    geometry.setAttribute('color', this.colorAttribute);
    this.points = new THREE.Points(geometry, this.material);
    this.points.frustumCulled = false;
    this.scene.add(this.points);
    this.size = [0, 1, 2].map((i) => layout.max[i] - layout.min[i]);
    // Flat with a little depth (lights mounted a few mm off a wall) is
    // still flat: seen face-on.
    this.flatLayout = this.size[2] <= 0.02 * Math.max(this.size[0], this.size[1]);
    const spacing = new Float32Array(n);
    for (const [first, count] of groups.length ? groups : [[0, n]]) {
      spacing.fill(typicalSpacing(positions, first, count), first, first + count);
    }
    geometry.setAttribute('spacing', new THREE.BufferAttribute(spacing, 1));
    this.spacing = n ? spacing[0] : 10;
    this.setPointSize(this.share * 10);
    this.fit();
    if (this.wiringShown) this.setWiring(true);
  }

  // The order of the lights as a line, light 0 marked with a ring.
  setWiring(on) {
    this.wiringShown = on;
    if (this.wiring) {
      this.scene.remove(this.wiring);
      this.wiring.traverse((o) => o.geometry?.dispose());
      this.wiring = null;
    }
    if (!on || !this.points) {
      this.dirty = true;
      return;
    }
    const positions = this.points.geometry.attributes.position.array;
    const group = new THREE.Group();
    const line = new THREE.BufferGeometry();
    line.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    group.add(new THREE.Line(line, new THREE.LineBasicMaterial({ color: 0x3f8cff })));
    const ring = new THREE.RingGeometry(this.spacing * 0.36, this.spacing * 0.46, 24);
    const first = new THREE.Mesh(ring, new THREE.MeshBasicMaterial({ color: 0xffffff, side: THREE.DoubleSide }));
    first.position.set(positions[0], positions[1], positions[2]);
    group.add(first);
    this.wiring = group;
    this.scene.add(group);
    this.dirty = true;
  }

  setColors(rgb) {
    if (!this.colors) return;
    const colors = this.colors;
    const n = Math.min(colors.length / 4, rgb.length / 3);
    for (let i = 0, j = 0; i < n; i++, j += 3) {
      colors[4 * i] = rgb[j];
      colors[4 * i + 1] = rgb[j + 1];
      colors[4 * i + 2] = rgb[j + 2];
    }
    this.colorAttribute.needsUpdate = true;
    this.pendingFrame = true;
    this.dirty = true;
  }

  // Looks where `leader` looks, on every change of its camera (the view as
  // sent beside the view as rendered); its own controls are off.
  follow(leader) {
    this.controls.enabled = false;
    const copy = () => {
      if (this.kind !== leader.kind) this.setKind(leader.kind);
      this.camera.position.copy(leader.camera.position);
      this.camera.quaternion.copy(leader.camera.quaternion);
      this.camera.zoom = leader.camera.zoom;
      this.camera.updateProjectionMatrix();
      this.controls.target.copy(leader.controls.target);
      this.dirty = true;
    };
    leader.controls.addEventListener('change', copy);
    this.followCopy = copy;
    copy();
  }

  // `tenths`: the point's size in tenths of the lights' spacing.
  setPointSize(tenths) {
    this.share = tenths / 10;
    this.material.uniforms.pointSize.value = this.share;
    this.dirty = true;
  }

  setKind(kind) {
    this.kind = kind;
    this.camera = kind === '2d' ? this.flat : this.perspective;
    this.controls.object = this.camera;
    this.controls.enableRotate = kind !== '2d';
    this.fit();
  }

  // Frames the whole zone: the front view for 2-D, a slightly raised
  // three-quarter view for 3-D layouts, straight on for flat ones.
  fit() {
    if (!this.size) return;
    const w = this.container.clientWidth || 1, h = this.container.clientHeight || 1;
    const aspect = w / h;
    const margin = 1.1;
    // The outermost dots whole: their centres are a spacing's share inside.
    const pad = this.share * this.spacing;
    const sx = Math.max(this.size[0] + pad, 1), sy = Math.max(this.size[1] + pad, 1);
    const radius = 0.5 * Math.hypot(this.size[0], this.size[1], this.size[2]) || 1;
    const halfH = margin * 0.5 * Math.max(sy, sx / aspect);
    Object.assign(this.flat, { left: -halfH * aspect, right: halfH * aspect, top: halfH, bottom: -halfH });
    this.flat.position.set(0, 0, radius * 4 + 10);
    this.flat.zoom = 1;
    this.flat.updateProjectionMatrix();
    this.perspective.aspect = aspect;
    this.perspective.near = radius / 100;
    this.perspective.far = radius * 100;
    this.perspective.updateProjectionMatrix();
    const distance = (halfH / Math.tan((this.perspective.fov * Math.PI) / 360)) * (this.flatLayout ? 1 : 1.6);
    if (this.flatLayout) this.perspective.position.set(0, 0, distance);
    else this.perspective.position.set(distance * 0.6, distance * 0.35, distance * 0.75);
    this.controls.target.set(0, 0, 0);
    this.controls.update();
    this.dirty = true;
    if (this.followCopy) this.followCopy();
  }

  resize() {
    const w = this.container.clientWidth, h = this.container.clientHeight;
    if (!w || !h) return;
    this.renderer.setSize(w, h, false);
    this.material.uniforms.halfHeight.value = (h * this.renderer.getPixelRatio()) / 2;
    this.fit();
  }

  // The light nearest to a point of the page (CSS pixels), within `radius`:
  // its index, or -1.
  lightAt(x, y, radius = 12) {
    if (!this.points) return -1;
    let best = -1, bestD = radius;
    this.screenPositions().forEach(([px, py], i) => {
      const d = Math.hypot(px - x, py - y);
      if (d <= bestD) (best = i), (bestD = d);
    });
    return best;
  }

  // Where each light is drawn, in CSS pixels from the page's top left.
  screenPositions() {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const p = this.points.geometry.attributes.position;
    const v = new THREE.Vector3();
    const out = [];
    this.camera.updateMatrixWorld();
    for (let i = 0; i < p.count; i++) {
      v.fromBufferAttribute(p, i).project(this.camera);
      out.push([rect.left + ((v.x + 1) / 2) * rect.width, rect.top + ((1 - v.y) / 2) * rect.height]);
    }
    return out;
  }
}
