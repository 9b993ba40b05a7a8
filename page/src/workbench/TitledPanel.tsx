// A framed box: its title in small accent type with a faint hint, then its content.
import type { ReactNode } from 'react';

export interface TitledPanelProps {
  title: string;
  hint?: string;
  tour?: string;
  className?: string;
  children?: ReactNode;
}

export function TitledPanel({ title, hint, tour, className = '', children }: TitledPanelProps) {
  return (
    <section
      className={`rounded-sharp border border-hair bg-panel px-3 py-2 ${className}`}
      data-tour={tour}
      data-panel={title}
    >
      <div className="mb-1.5 flex flex-wrap items-baseline gap-x-2">
        <h3 className="font-mono text-[10px] font-medium uppercase tracking-[0.18em] text-gold">{title}</h3>
        {hint ? <span className="text-[10px] text-faint">{hint}</span> : null}
      </div>
      {children}
    </section>
  );
}
