import { useState } from 'react';
import { MENU_THEMES, THEME_SWATCHES } from './themes';

export interface ThemeMenuProps {
  current: string;
  onChange: (key: string) => void;
}

function CogIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <circle cx="12" cy="12" r="3" />
      <path d="M19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z" />
    </svg>
  );
}

/** The theme menu at the bottom left. */
export function ThemeMenu({ current, onChange }: ThemeMenuProps) {
  const [open, setOpen] = useState(false);
  return (
    <>
      {open && <div className="fixed inset-0 z-40" data-testid="theme-menu-backdrop" onClick={() => setOpen(false)} />}
      <button
        type="button"
        title="Theme"
        aria-label="Theme settings"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className={`fixed bottom-3 left-3 z-50 flex h-8 w-8 items-center justify-center rounded-sharp border ${
          open ? 'border-gold bg-goldsoft text-gold' : 'border-hair bg-panel text-muted'
        }`}
      >
        <CogIcon />
      </button>
      {open && (
        <div role="menu" className="fixed bottom-[52px] left-3 z-50 w-44 rounded-sharp border border-hair bg-panel p-2 shadow-lg">
          <div className="mb-1 font-mono text-[9px] uppercase tracking-widest text-faint">Theme</div>
          {MENU_THEMES.map((t) => {
            const swatch = THEME_SWATCHES[t.key];
            const selected = t.key === current;
            return (
              <button
                key={t.key}
                type="button"
                role="menuitemradio"
                aria-checked={selected}
                data-theme-key={t.key}
                onClick={() => {
                  onChange(t.key);
                  setOpen(false);
                }}
                className={`flex w-full items-center gap-2 rounded-sharp px-2 py-1.5 text-left text-xs ${
                  selected ? 'bg-goldsoft text-gold' : 'text-text hover:bg-panel2'
                }`}
              >
                <span
                  className="flex h-3.5 w-3.5 flex-none items-center justify-center rounded-full border border-hair"
                  style={{ background: swatch?.bg }}
                >
                  <span className="h-1 w-1 rounded-full" style={{ background: swatch?.accent }} />
                </span>
                <span className="flex-1">{t.label}</span>
                {selected && <span aria-hidden="true">✓</span>}
              </button>
            );
          })}
        </div>
      )}
    </>
  );
}
