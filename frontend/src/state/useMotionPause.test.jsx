import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/react';
import { IDLE_MS, useMotionPause } from './useMotionPause.js';

function Probe() {
  return <div data-paused={String(useMotionPause())} />;
}

describe('pausing the decorative motion', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('rests after the idle time or on blur, and resumes on input or focus', () => {
    const { container } = render(<Probe />);
    const paused = () => container.firstChild.dataset.paused;
    expect(paused()).toBe('false');

    act(() => vi.advanceTimersByTime(IDLE_MS - 100));
    fireEvent.mouseMove(window); // input restarts the quiet time
    act(() => vi.advanceTimersByTime(IDLE_MS - 100));
    expect(paused()).toBe('false');
    act(() => vi.advanceTimersByTime(200));
    expect(paused()).toBe('true');

    fireEvent.keyDown(window, { key: 'a' });
    expect(paused()).toBe('false');
    act(() => vi.advanceTimersByTime(IDLE_MS));
    expect(paused()).toBe('true');

    fireEvent.mouseDown(window);
    fireEvent.blur(window);
    expect(paused()).toBe('true');
    fireEvent.mouseMove(window); // input reaching an unfocused window changes nothing
    expect(paused()).toBe('true');
    fireEvent.focus(window);
    expect(paused()).toBe('false');
    act(() => vi.advanceTimersByTime(IDLE_MS));
    expect(paused()).toBe('true');
  });

  it('starts paused in a window without focus', () => {
    document.hasFocus.mockReturnValue(false);
    const { container } = render(<Probe />);
    expect(container.firstChild.dataset.paused).toBe('true');
  });
});
