// The settings popover under the "⚙ Settings" button: each item applies at once.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from '../ui';
import { setTheme } from './appearance';
import { keys, parseCheckUpdates, parseExportOptions, parseFormatOptions, parseLockTimeoutMs, readPref, shellStore, type ThemeMode, writePref } from '../app';

function Item({ label, checked, radio, onPick }: { label: string; checked: boolean; radio?: boolean; onPick: () => void }) {
  return (
    <button type="button" className="q-pop-item" role={radio ? 'menuitemradio' : 'menuitemcheckbox'} aria-checked={checked} onClick={onPick}>
      <span className="q-pop-mark" aria-hidden="true">{checked ? (radio ? '●' : '✓') : ''}</span>
      {label}
    </button>
  );
}

export function SettingsPopover({ anchor }: { anchor: React.RefObject<HTMLButtonElement> }) {
  const { theme } = useStore(shellStore);
  const [, redraw] = useState(0);
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ top: 0, right: 8 });
  const close = () => shellStore.set({ settingsOpen: false });

  useLayoutEffect(() => {
    const r = anchor.current?.getBoundingClientRect();
    if (r) setPos({ top: r.bottom + 6, right: Math.max(8, window.innerWidth - r.right) });
  }, [anchor]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>('button')?.focus();
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node) && !anchor.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey, true);
      if (before && document.contains(before)) before.focus();
    };
  }, [anchor]);

  const checkUpdates = parseCheckUpdates(readPref(keys.checkUpdates));
  const fmt = parseFormatOptions(readPref(keys.formatOptions));
  const exp = parseExportOptions(readPref(keys.exportOptions));
  const lockWait = parseLockTimeoutMs(readPref(keys.ddlLockTimeout)) / 1000;
  const store = (key: string, value: object | string) => {
    writePref(key, typeof value === 'string' ? value : JSON.stringify(value));
    redraw((n) => n + 1);
  };
  const themes: [ThemeMode, string][] = [
    ['system', 'System'],
    ['light', 'Light'],
    ['dark', 'Dark'],
  ];
  const delimiters: [string, string][] = [
    [',', 'Comma'],
    ['\t', 'Tab'],
    [';', 'Semicolon'],
  ];

  return (
    <div className="q-popover" role="menu" aria-label="Settings" ref={box} style={{ top: pos.top, right: pos.right }}>
      <div className="q-pop-head">General</div>
      <Item label="Check for updates on startup" checked={checkUpdates} onPick={() => store(keys.checkUpdates, checkUpdates ? 'false' : 'true')} />
      <div className="q-pop-head">Theme</div>
      {themes.map(([mode, label]) => (
        <Item key={mode} radio label={label} checked={theme === mode} onPick={() => setTheme(mode)} />
      ))}
      <div className="q-pop-head">SQL formatting — keyword case</div>
      {(
        [
          ['upper', 'UPPER'],
          ['lower', 'lower'],
          ['preserve', 'Preserve'],
        ] as const
      ).map(([value, label]) => (
        <Item key={value} radio label={label} checked={fmt.keywordCase === value} onPick={() => store(keys.formatOptions, { ...fmt, keywordCase: value })} />
      ))}
      <div className="q-pop-head">SQL formatting — indent</div>
      {([2, 4] as const).map((w) => (
        <Item key={w} radio label={`${w} spaces`} checked={fmt.indentWidth === w} onPick={() => store(keys.formatOptions, { ...fmt, indentWidth: w })} />
      ))}
      <div className="q-pop-head">Export — CSV delimiter</div>
      {delimiters.map(([value, label]) => (
        <Item key={label} radio label={label} checked={exp.delimiter === value} onPick={() => store(keys.exportOptions, { ...exp, delimiter: value })} />
      ))}
      <div className="q-pop-head">Export — CSV options</div>
      <Item label="Header row" checked={exp.header} onPick={() => store(keys.exportOptions, { ...exp, header: !exp.header })} />
      <Item label="Quote all fields" checked={exp.quoteAll} onPick={() => store(keys.exportOptions, { ...exp, quoteAll: !exp.quoteAll })} />
      <div className="q-pop-head">Designers — wait for a table in use</div>
      {([1, 5, 30, 0] as const).map((seconds) => (
        <Item key={seconds} radio label={seconds === 0 ? 'Without limit' : `${seconds} s`} checked={lockWait === seconds} onPick={() => store(keys.ddlLockTimeout, String(seconds))} />
      ))}
    </div>
  );
}
