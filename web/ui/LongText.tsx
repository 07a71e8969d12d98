"use client";

// A text shown whole on demand: past the detail limit only its start is in
// the document until the user asks for the rest. A text within the limit is
// the paragraph alone, as before.
import { useState } from "react";
import { cutText, DETAIL_TEXT_LIMIT, sizeText, utf8Length } from "./cut-text";

export interface LongTextProps {
  text: string;
  /** The paragraph's classes. */
  className?: string;
  limit?: number;
}

export function LongText({ text, className, limit = DETAIL_TEXT_LIMIT }: LongTextProps) {
  const [whole, setWhole] = useState(false);
  if (text.length <= limit) return <p className={className}>{text}</p>;
  return (
    <div className={className}>
      <p className="wrap-anywhere">{whole ? text : cutText(text, limit)}</p>
      <button type="button" className="btn btn-ghost btn-sm mt-1 px-0 underline" onClick={() => setWhole((w) => !w)}>
        {whole ? "Show less" : `Show all (${sizeText(utf8Length(text))})`}
      </button>
    </div>
  );
}
