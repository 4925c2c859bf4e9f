#!/usr/bin/env python3
"""Writes the viewer fuzzer's seed sessions into fuzz/corpus/viewer_input, in the byte format that
fuzz/InputSession.cpp reads: a leading byte chooses the event or pass, its operands follow."""
import os
import struct

# The key table of InputSession.cpp, in its order.
KEYS = {name: i for i, name in enumerate(
    "F R SPACE F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 KP_ADD EQUAL MINUS KP_SUBTRACT KP_7 KP_4 KP_8 "
    "KP_5 KP_9 KP_6 UP DOWN W A S D UNKNOWN ESCAPE Q KP_0 LEFT F13 F25 LAST C HOME H N P".split())}
RELEASE, PRESS, REPEAT = 0, 1, 2


def key(name, action=PRESS): return bytes([0, KEYS[name], action])
def tap(name): return key(name, PRESS) + key(name, RELEASE)
def held(name, repeats): return bytes([1, KEYS[name], repeats])
def button(b, press=True, ctrl=False): return bytes([2, b, (0 if press else 1) | (2 if ctrl else 0)])
def move(dx, dy, fraction=0): return bytes([3]) + struct.pack('>hh', dx, dy) + bytes([fraction])
def scroll(x, y): return bytes([4, x & 255, y & 255])
def size(w, h): return bytes([5]) + struct.pack('>HH', w, h)
def frame(byte): return bytes([6, byte])
def frames(n): return bytes([7, n - 1])
def panel(control, value): return bytes([8, control]) + struct.pack('>h', value)
def grab(point): return bytes([9, point])


# Panel controls by number, as InputSession.cpp reads them; values past every slider's range, the
# infinities (32767, -32768) and NaN (32766) among them.
SCENE, REBUILD, PAUSE, STEP, SHOT, FRAME, START_VIEW, DRAW_MODE, COUNT_STEP, COUNT = range(10)
BEND_U, BEND_V, TWIST, GROUND, ITERATIONS, DAMPING, STRETCH, GHOST, BISECTOR, GRAVITY = range(10, 20)


SEEDS = {
    'scenes': b''.join(tap(f) + frames(8) for f in ['F1', 'F2', 'F3', 'F4', 'F5', 'F9', 'F1']),
    'every_scene_key': b''.join(tap(f'F{k}') + frames(4) + grab(k * 7) + move(30, 30) + frames(2) + button(0, False)
                                for k in range(1, 13)),
    'most_points': held('KP_ADD', 200) + frames(4) + held('MINUS', 255) + frames(4) + held('EQUAL', 3) + frames(2),
    'rest_values_at_bounds': held('KP_9', 60) + held('KP_7', 30) + held('KP_8', 30) + frames(32) +
    held('KP_6', 90) + held('KP_4', 50) + frames(32) + tap('R') + frames(4),
    'ground_up_and_down': held('UP', 50) + frames(16) + held('DOWN', 90) + frames(16) + tap('F4') +
    held('UP', 45) + frames(32),
    'mouse_drags': button(0) + move(300, 0) + move(300, 0) + move(0, -400) + move(0, -400) + button(0, False) +
    button(1) + move(-50, 20, 128) + button(1, False) + button(2) + move(40, -40) + button(0) +
    button(2, False) + move(100, 100) + frames(3),
    'scroll_and_window': scroll(1, 0) + scroll(-1, 0) + scroll(0, 0) + scroll(0, 200) + size(0, 0) + frames(2) +
    size(0, 768) + size(4096, 1) + frames(2),
    'pause_and_draw_modes': tap('SPACE') + frames(5) + tap('F') + tap('F') + key('F', REPEAT) + tap('F') +
    tap('F') + tap('SPACE') + frames(5) + held('W', 5) + held('A', 5) + held('S', 5) + held('D', 5) +
    tap('ESCAPE') + tap('UNKNOWN') + tap('LAST') + tap('F25'),
    'slow_and_fast_frames': frame(255) + frame(255) + frame(0) + frames(3) + frame(1) + frames(32),
    'panel_requests': panel(SCENE, 1) + frames(2) + panel(SCENE, 9) + panel(SCENE, -3) + frames(2) +
    panel(BEND_U, 30000) + panel(BEND_V, -32768) + panel(TWIST, 32766) + panel(GROUND, 32767) +
    panel(GROUND, -20000) + panel(ITERATIONS, 30000) + panel(ITERATIONS, -5) + panel(DAMPING, 32767) +
    panel(STRETCH, -100) + panel(GHOST, 32766) + panel(BISECTOR, 20000) + panel(GRAVITY, 0) +
    panel(COUNT, 30000) + panel(COUNT, 100) + panel(COUNT_STEP, -1) + panel(DRAW_MODE, 4) + panel(REBUILD, 0) +
    frames(2) + panel(PAUSE, 0) + panel(STEP, 0) + frames(2) + panel(SHOT, 0) + panel(FRAME, 0) +
    panel(START_VIEW, 0) + frames(2),
    'grab_and_drag': tap('F3') + frames(2) + tap('SPACE') + grab(0) + move(40, -60) + move(300, 200) +
    frames(4) + button(0, False) + frames(2) + tap('SPACE') + grab(4) + move(-200, 10) + frames(8) +
    button(2, True) + button(1, False) + frames(4) + tap('F1') + grab(8) + frames(2) + tap('R') + frames(2) +
    button(0, False, True) + frames(2),
    'zoom_frame_and_home': b''.join(scroll(0, -4) for _ in range(200)) + tap('C') + frames(2) +
    button(2) + move(800, -800) + move(800, -800) + button(2, False) + tap('C') +
    b''.join(scroll(0, 4) for _ in range(200)) + button(1) + b''.join(move(800, 800) for _ in range(50)) +
    button(1, False) + tap('C') + tap('HOME') + tap('H') + size(300, 900) + tap('C') + frames(2),
}

if __name__ == '__main__':
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'viewer_input')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
