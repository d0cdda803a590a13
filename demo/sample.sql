-- The sample database of ./scripts/run --demo: a small bookshop in three schemas.
-- Loaded by demo/demo.sh with psql (ON_ERROR_STOP) into an empty database, as the role that
-- owns it. Every value is derived from generate_series, so each load gives the same rows.
BEGIN;

CREATE SCHEMA catalog;
COMMENT ON SCHEMA catalog IS 'What the shop sells: books, their authors and publishers';
CREATE SCHEMA sales;
COMMENT ON SCHEMA sales IS 'Customers and their orders';
CREATE SCHEMA reporting;
COMMENT ON SCHEMA reporting IS 'Views over the catalogue and the sales';

CREATE TYPE catalog.book_format AS ENUM ('hardcover', 'paperback', 'ebook', 'audiobook');
CREATE TYPE sales.order_status AS ENUM ('pending', 'paid', 'shipped', 'delivered', 'cancelled');

CREATE TABLE catalog.publishers (
  publisher_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE,
  country text NOT NULL,
  founded_year smallint CHECK (founded_year BETWEEN 1450 AND 2100)
);

CREATE TABLE catalog.authors (
  author_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  first_name text NOT NULL,
  last_name text NOT NULL,
  born date,
  country text
);

CREATE TABLE catalog.books (
  book_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  isbn char(13) NOT NULL UNIQUE,
  title text NOT NULL,
  publisher_id integer NOT NULL REFERENCES catalog.publishers,
  format catalog.book_format NOT NULL,
  published_on date NOT NULL,
  pages integer CHECK (pages > 0),
  price numeric(8, 2) NOT NULL CHECK (price >= 0),
  in_stock integer NOT NULL DEFAULT 0 CHECK (in_stock >= 0),
  details jsonb NOT NULL DEFAULT '{}'
);
COMMENT ON COLUMN catalog.books.details IS 'Language, edition and subject tags';
CREATE INDEX books_publisher_idx ON catalog.books (publisher_id);
CREATE INDEX books_title_idx ON catalog.books (lower(title));

CREATE TABLE catalog.book_authors (
  book_id integer REFERENCES catalog.books ON DELETE CASCADE,
  author_id integer REFERENCES catalog.authors,
  position smallint NOT NULL DEFAULT 1,
  PRIMARY KEY (book_id, author_id)
);

CREATE TABLE sales.customers (
  customer_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  email text NOT NULL UNIQUE,
  full_name text NOT NULL,
  city text NOT NULL,
  joined_at timestamptz NOT NULL DEFAULT now(),
  newsletter boolean NOT NULL DEFAULT false
);

CREATE SEQUENCE sales.invoice_number_seq START 100001;

CREATE TABLE sales.orders (
  order_id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  customer_id integer NOT NULL REFERENCES sales.customers,
  invoice_number bigint NOT NULL UNIQUE DEFAULT nextval('sales.invoice_number_seq'),
  ordered_at timestamptz NOT NULL,
  status sales.order_status NOT NULL DEFAULT 'pending',
  shipping_city text NOT NULL
);
ALTER SEQUENCE sales.invoice_number_seq OWNED BY sales.orders.invoice_number;
CREATE INDEX orders_customer_idx ON sales.orders (customer_id);

CREATE TABLE sales.order_items (
  order_id integer REFERENCES sales.orders ON DELETE CASCADE,
  line smallint,
  book_id integer NOT NULL REFERENCES catalog.books,
  quantity integer NOT NULL CHECK (quantity > 0),
  unit_price numeric(8, 2) NOT NULL,
  PRIMARY KEY (order_id, line)
);

-- Rows.
INSERT INTO catalog.publishers (name, country, founded_year) VALUES
  ('Northwind Press', 'United Kingdom', 1921),
  ('Blue Heron Books', 'United States', 1968),
  ('Lindqvist Förlag', 'Sweden', 1903),
  ('Éditions du Quai', 'France', 1947),
  ('Aurora House', 'Canada', 1985),
  ('Kestrel & Vane', 'Ireland', 2004),
  ('Casa Solera', 'Spain', 1952),
  ('Harbourlight', 'Australia', 1979),
  ('Tannenberg Verlag', 'Germany', 1896),
  ('Meridian Classics', 'United States', 1931),
  ('Pinecone Publishing', 'New Zealand', 1999),
  ('Vermilion Editions', 'Italy', 1962);

CREATE TEMPORARY TABLE names (first_names text[], last_names text[], cities text[]) ON COMMIT DROP;
INSERT INTO names VALUES (
  ARRAY['Ada', 'Bruno', 'Clara', 'Dmitri', 'Elena', 'Farid', 'Greta', 'Hugo', 'Ines', 'Jonas',
        'Kaia', 'Luca', 'Maren', 'Nikolai', 'Olivia', 'Pablo', 'Quinn', 'Rosa', 'Samir', 'Tove',
        'Umar', 'Vera', 'Wendell', 'Yara'],
  ARRAY['Abbott', 'Bergstrom', 'Castillo', 'Dubois', 'Eriksen', 'Fontaine', 'Gallagher', 'Haddad',
        'Ivanova', 'Jensen', 'Kowalski', 'Larsen', 'Moreau', 'Novak', 'Okafor', 'Petrov', 'Quintero',
        'Rossi', 'Schneider', 'Tanaka', 'Underwood', 'Varga', 'Whitfield', 'Zimmermann'],
  ARRAY['Dublin', 'Lyon', 'Gothenburg', 'Toronto', 'Melbourne', 'Seville', 'Leipzig', 'Bristol',
        'Portland', 'Wellington', 'Turin', 'Aarhus']);

-- 240 authors, no two with the same name.
INSERT INTO catalog.authors (first_name, last_name, born, country)
SELECT first_names[1 + g % 24], last_names[1 + (7 * g + g / 24) % 24],
       date '1930-01-01' + (g * 97) % 25000,
       (ARRAY['Ireland', 'France', 'Sweden', 'Canada', 'Australia', 'Spain', 'Germany', 'United Kingdom'])[1 + g % 8]
FROM names, generate_series(1, 240) AS g;

INSERT INTO catalog.books (isbn, title, publisher_id, format, published_on, pages, price, in_stock, details)
SELECT '978' || lpad((g * 7919)::text, 10, '0'),
       CASE g % 3
         WHEN 0 THEN 'The ' || adjective || ' ' || noun
         WHEN 1 THEN noun || ' of ' || (ARRAY['the North', 'Glass', 'Salt', 'Small Hours', 'Tides', 'Ash'])[1 + g % 6]
         ELSE 'A ' || adjective || ' ' || noun
       END,
       1 + g % 12,
       (enum_range(NULL::catalog.book_format))[1 + g % 4],
       date '1950-01-01' + (g * 389) % 27000,
       80 + (g * 37) % 900,
       round(4.99 + ((g * 53) % 4500) / 100.0, 2),
       (g * 13) % 60,
       jsonb_build_object('language', (ARRAY['en', 'en', 'en', 'fr', 'de', 'es', 'sv'])[1 + g % 7],
                          'edition', 1 + g % 5,
                          'tags', jsonb_build_array(lower(noun), (ARRAY['fiction', 'history', 'travel', 'science', 'poetry'])[1 + g % 5]))
FROM generate_series(1, 1200) AS g,
     LATERAL (SELECT (ARRAY['Silent', 'Crimson', 'Hidden', 'Northern', 'Paper', 'Restless', 'Winter',
                            'Golden', 'Last', 'Wandering', 'Quiet', 'Distant', 'Broken', 'Electric',
                            'Secret', 'Burning', 'Hollow', 'Midnight', 'Patient', 'Lost'])[1 + g % 20] AS adjective,
                     (ARRAY['Harbour', 'Orchard', 'Cartographer', 'Lighthouse', 'Garden', 'Archive',
                            'River', 'Observatory', 'Winter', 'Clockmaker', 'Island', 'Library',
                            'Mountain', 'Letters', 'Voyage', 'Kingdom', 'Forest', 'Station', 'Atlas',
                            'Shore'])[1 + (g / 20 + g) % 20] AS noun) AS words;

INSERT INTO catalog.book_authors (book_id, author_id, position)
SELECT g, 1 + (g * 31) % 240, 1 FROM generate_series(1, 1200) AS g
UNION ALL
SELECT g, 1 + (g * 31 + 120) % 240, 2 FROM generate_series(4, 1200, 4) AS g;

INSERT INTO sales.customers (email, full_name, city, joined_at, newsletter)
SELECT lower(first) || '.' || lower(last) || g || '@example.com', first || ' ' || last,
       cities[1 + (g * 5) % 12],
       timestamptz '2019-01-01 09:00:00+00' + g * interval '2 days 3 hours',
       g % 3 = 0
FROM names, generate_series(1, 800) AS g,
     LATERAL (SELECT first_names[1 + (g * 11) % 24] AS first, last_names[1 + (g * 5) % 24] AS last) AS person;

INSERT INTO sales.orders (customer_id, ordered_at, status, shipping_city)
SELECT c.customer_id, timestamptz '2023-01-02 08:00:00+00' + g * interval '5 hours 17 minutes',
       CASE WHEN g % 23 = 0 THEN 'cancelled'
            WHEN g > 2970 THEN 'pending'
            WHEN g > 2940 THEN 'paid'
            WHEN g > 2900 THEN 'shipped'
            ELSE 'delivered' END::sales.order_status,
       c.city
FROM generate_series(1, 3000) AS g
JOIN sales.customers AS c ON c.customer_id = 1 + (g * 37) % 800
ORDER BY g;

INSERT INTO sales.order_items (order_id, line, book_id, quantity, unit_price)
SELECT o.order_id, line, b.book_id, 1 + (o.order_id + line) % 3, b.price
FROM sales.orders AS o
CROSS JOIN LATERAL generate_series(1, 1 + o.order_id % 3) AS line
JOIN catalog.books AS b ON b.book_id = 1 + (o.order_id * 13 + line * 101) % 1200;

-- Functions.
CREATE FUNCTION sales.order_total(p_order_id integer) RETURNS numeric
LANGUAGE sql STABLE AS $$
  SELECT coalesce(sum(quantity * unit_price), 0) FROM sales.order_items WHERE order_id = p_order_id
$$;
COMMENT ON FUNCTION sales.order_total(integer) IS 'The amount of one order: quantity times unit price over its lines';

CREATE FUNCTION catalog.restock(p_book_id integer, p_copies integer) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
  now_in_stock integer;
BEGIN
  IF p_copies <= 0 THEN
    RAISE EXCEPTION 'copies must be positive, got %', p_copies;
  END IF;
  UPDATE catalog.books SET in_stock = in_stock + p_copies WHERE book_id = p_book_id
  RETURNING in_stock INTO now_in_stock;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'no book with id %', p_book_id;
  END IF;
  RETURN now_in_stock;
END
$$;

-- Views.
CREATE VIEW reporting.book_list AS
SELECT b.book_id, b.title,
       string_agg(a.first_name || ' ' || a.last_name, ', ' ORDER BY ba.position) AS authors,
       p.name AS publisher, b.format, b.price, b.in_stock
FROM catalog.books AS b
JOIN catalog.publishers AS p USING (publisher_id)
LEFT JOIN catalog.book_authors AS ba USING (book_id)
LEFT JOIN catalog.authors AS a USING (author_id)
GROUP BY b.book_id, p.name;

CREATE VIEW reporting.customer_spending AS
SELECT c.customer_id, c.full_name, c.city, count(o.order_id) AS orders,
       coalesce(sum(sales.order_total(o.order_id)), 0) AS spent
FROM sales.customers AS c
LEFT JOIN sales.orders AS o ON o.customer_id = c.customer_id AND o.status <> 'cancelled'
GROUP BY c.customer_id;

CREATE MATERIALIZED VIEW reporting.monthly_sales AS
SELECT date_trunc('month', o.ordered_at AT TIME ZONE 'UTC')::date AS month,
       count(DISTINCT o.order_id) AS orders, sum(i.quantity) AS copies,
       sum(i.quantity * i.unit_price) AS revenue
FROM sales.orders AS o
JOIN sales.order_items AS i USING (order_id)
WHERE o.status <> 'cancelled'
GROUP BY 1;
CREATE UNIQUE INDEX monthly_sales_month_idx ON reporting.monthly_sales (month);

ANALYZE catalog.publishers, catalog.authors, catalog.books, catalog.book_authors, sales.customers,
  sales.orders, sales.order_items;
COMMIT;
