import * as shell from "../shell.js";

const ignore = () => {};

const buttonClass = "flex h-6 w-7 items-center justify-center rounded";

export function TitleBar() {
  return (
    <div class="titlebar-drag flex h-9 items-center justify-between border-b border-edge bg-ink/90 px-3">
      <span class="font-pixel text-[10px] tracking-[.1em] text-grasshi">VEL{"\u00a0"}KAVRO</span>
      <div class="no-drag flex gap-1">
        <button
          type="button"
          title="Свернуть"
          class={`${buttonClass} hover:bg-edge`}
          onClick={() => shell.minimize().catch(ignore)}
        >
          {"\u2013"}
        </button>
        <button
          type="button"
          title="Закрыть"
          class={`${buttonClass} hover:bg-danger/80`}
          onClick={() => shell.close().catch(ignore)}
        >
          {"\u2715"}
        </button>
      </div>
    </div>
  );
}
