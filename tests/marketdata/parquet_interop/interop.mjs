// Reads and writes Parquet files with independent implementations (DuckDB, hyparquet,
// hyparquet-writer) for the interoperability test of the price cache's codec.
//   node interop.mjs read-duckdb FILE
//   node interop.mjs read-hyparquet FILE
//   node interop.mjs write-duckdb FILE snappy|uncompressed date|timestamp
//   node interop.mjs write-hyparquet FILE
// Readers and writers print one JSON object: {columns, dates, values, ...}; every price
// is the hex of its little-endian IEEE-754 bytes, a null stays null.
import fs from 'node:fs';

const hex = (v) => {
  if (v === null || v === undefined) return null;
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, Number(v), true);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
};
const quote = (name) => '"' + name.replaceAll('"', '""') + '"';
const literal = (text) => "'" + text.replaceAll("'", "''") + "'";

async function duckdb() {
  const { DuckDBConnection } = await import('@duckdb/node-api');
  return DuckDBConnection.create();
}

// Columns of a table or file read with DuckDB: first the dates, then the prices.
async function dump_duckdb(connection, from) {
  const probe = await connection.runAndReadAll(`SELECT * FROM ${from} LIMIT 0`);
  const names = probe.columnNames();
  const index = names[0];
  const prices = names.slice(1);
  const select = [`CAST(${quote(index)} AS DATE)::VARCHAR`, ...prices.map(quote)].join(', ');
  const result = await connection.runAndReadAll(`SELECT ${select} FROM ${from}`);
  const rows = result.getRows();
  return {
    index,
    columns: prices,
    dates: rows.map((r) => r[0]),
    values: prices.map((_, c) => rows.map((r) => hex(r[c + 1]))),
  };
}

async function read_duckdb(file) {
  const c = await duckdb();
  const from = `read_parquet(${literal(file)})`;
  const out = await dump_duckdb(c, from);
  const schema = await c.runAndReadAll(
    `SELECT name, type, repetition_type, converted_type, logical_type FROM parquet_schema(${literal(file)})`);
  out.schema = schema.getRowObjectsJson();
  const kv = await c.runAndReadAll(
    `SELECT decode(key) AS key, decode(value) AS value FROM parquet_kv_metadata(${literal(file)})`);
  out.key_value = kv.getRowObjectsJson();
  return out;
}

async function read_hyparquet(file) {
  const { parquetMetadata, parquetRead } = await import('hyparquet');
  const buf = fs.readFileSync(file);
  const ab = buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
  const meta = parquetMetadata(ab);
  const names = meta.schema.slice(1).map((e) => e.name);
  let rows = [];
  await parquetRead({ file: ab, rowFormat: 'array', onComplete: (r) => { rows = r; } });
  const day = (d) => (d instanceof Date ? d.toISOString().slice(0, 10) : String(d));
  return {
    index: names[0],
    columns: names.slice(1),
    dates: rows.map((r) => day(r[0])),
    values: names.slice(1).map((_, c) => rows.map((r) => hex(r[c + 1]))),
  };
}

async function write_duckdb(file, codec, dates) {
  const c = await duckdb();
  const type = dates === 'date' ? 'DATE' : 'TIMESTAMP_MS';
  await c.run(`CREATE TABLE prices ("Date" ${type} NOT NULL, "GC=F" DOUBLE, "SI=F" DOUBLE, "^GSPC" DOUBLE)`);
  // distinct values, so DuckDB keeps PLAIN encoding; nulls in runs and scattered
  await c.run(`INSERT INTO prices SELECT
      CAST(DATE '2000-01-03' + CAST(i * 7 / 5 AS INTEGER) AS ${type}),
      CASE WHEN i % 3 = 0 THEN NULL ELSE 1000 + i * 0.37 + sin(i) END,
      CASE WHEN (i / 50) % 2 = 1 THEN NULL ELSE 15 + i / 1000.0 + cos(i) / 7 END,
      CASE WHEN i < 10 THEN NULL ELSE 1400 + i * 1.25 + sin(i * 3) END
    FROM range(3000) t(i)`);
  await c.run(`COPY prices TO ${literal(file)} (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 1000000)`);
  return dump_duckdb(c, 'prices');
}

async function write_hyparquet(file) {
  const { parquetWriteFile } = await import('hyparquet-writer');
  const n = 100;
  const dates = Array.from({ length: n }, (_, i) => new Date(Date.UTC(2020, 0, 1 + i)));
  const a = Array.from({ length: n }, (_, i) => (i % 4 === 0 ? null : i * 1.5));
  parquetWriteFile({ filename: file, columnData: [
    { name: 'Date', data: dates, type: 'TIMESTAMP', nullable: false },
    { name: 'A', data: a, type: 'DOUBLE' },
  ] });
  return { index: 'Date', columns: ['A'], dates: dates.map((d) => d.toISOString().slice(0, 10)),
           values: [a.map(hex)] };
}

const [verb, file, ...rest] = process.argv.slice(2);
const verbs = {
  'read-duckdb': () => read_duckdb(file),
  'read-hyparquet': () => read_hyparquet(file),
  'write-duckdb': () => write_duckdb(file, rest[0] ?? 'snappy', rest[1] ?? 'date'),
  'write-hyparquet': () => write_hyparquet(file),
};
if (!verbs[verb] || !file) {
  console.error('usage: node interop.mjs read-duckdb|read-hyparquet|write-duckdb|write-hyparquet FILE ...');
  process.exit(2);
}
try {
  process.stdout.write(JSON.stringify(await verbs[verb]()) + '\n');
} catch (e) {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
}
