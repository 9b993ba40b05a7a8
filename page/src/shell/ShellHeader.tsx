import type { ReactNode } from 'react';
import { LOGO_URL } from '../content';
import { CaptureLevelStrip } from './CaptureLevelStrip';
import { TABS, type TabId } from './tabs';

export interface ShellHeaderProps {
  theme: string;
  activeTab: TabId;
  onTab: (tab: TabId) => void;
  capturing: boolean;
  seconds: number;
  peaks: readonly number[];
  onCapture: () => void;
  starterMenu: ReactNode;
  statusText: string;
  /** The loop-length bar, when it shows. */
  loopLengthBar: ReactNode;
}

const mono = 'font-mono text-[10px] uppercase tracking-wider';

export function ShellHeader(props: ShellHeaderProps) {
  const { theme, activeTab, onTab, capturing, seconds, peaks, onCapture, starterMenu, statusText, loopLengthBar } = props;
  return (
    <header className="mx-auto mt-3 flex max-w-5xl flex-wrap items-center gap-x-4 gap-y-2 rounded-sharp border border-hair bg-panel px-4 py-2.5">
      <img
        src={LOGO_URL}
        alt="Ostwen"
        width={90}
        className="block w-[90px]"
        style={theme === 'cool-light' ? { filter: 'invert(0.82)' } : undefined}
      />
      <div className="border-l border-hair pl-4">
        <div className="font-display text-[13px] tracking-[0.2em] text-gold">KESTRIN</div>
        <div className="font-mono text-[7px] uppercase tracking-widest text-faint">audio in · groove out</div>
      </div>
      <div className="flex overflow-hidden rounded-sharp border border-hair" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={t.id === activeTab}
            onClick={() => onTab(t.id)}
            className={`border-r border-hair px-3 py-1.5 last:border-r-0 ${mono} ${
              t.id === activeTab ? 'bg-goldsoft text-gold' : 'text-muted hover:text-text'
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <button
        type="button"
        data-tour="capture"
        onClick={onCapture}
        className={`rounded-sharp border px-3 py-1.5 ${mono} ${
          capturing
            ? 'border-[#ef4444b3] bg-[#ef444426] text-[rgb(248,113,113)]'
            : 'border-gold bg-goldsoft text-gold hover:bg-gold hover:text-onaccent'
        }`}
      >
        {capturing ? `■ Stop · ${seconds.toFixed(1)}s` : '● Capture from track'}
      </button>
      {starterMenu}
      <span className={`${mono} text-faint`} data-testid="shell-status">
        {statusText}
      </span>
      <span className={`ml-auto hidden lg:inline ${mono} text-faint`}>or drop an audio file below</span>
      {capturing && <CaptureLevelStrip peaks={peaks} />}
      {loopLengthBar}
    </header>
  );
}
