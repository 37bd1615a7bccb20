WITH orders AS (SELECT * FROM stg_orders), payments AS (SELECT order_id, amount FROM stg_payments),
paid AS (SELECT orders.order_id, orders.customer_id, orders.status, payments.amount FROM orders JOIN payments ON orders.order_id = payments.order_id),
latest AS (SELECT customer_id, MAX(order_id) AS last_order_id FROM orders GROUP BY customer_id)
SELECT paid.order_id, paid.customer_id, paid.amount FROM paid LEFT JOIN latest ON paid.customer_id = latest.customer_id WHERE paid.status = 'completed' AND paid.amount > 0;
SELECT o.order_id, c.first_name, e.event_type FROM stg_orders AS o, stg_customers AS c, events AS e WHERE o.customer_id = c.customer_id AND e.customer_id = c.customer_id AND e.event_type = 'click' AND o.status <> 'returned';
SELECT t.customer_id, t.total, t.rn FROM (SELECT customer_id, SUM(amount) AS total, ROW_NUMBER() OVER (ORDER BY SUM(amount) DESC) AS rn FROM stg_payments JOIN stg_orders USING (order_id) GROUP BY customer_id) AS t WHERE t.rn <= 10 AND t.total > 50;
WITH recent AS (SELECT customer_id, event_type, occurred_at FROM events WHERE occurred_at > DATE '2024-01-01'), clicks AS (SELECT * FROM recent WHERE event_type = 'click' UNION ALL SELECT * FROM recent WHERE event_type = 'view')
SELECT c.customer_id, COUNT(*) AS n FROM stg_customers AS c JOIN clicks AS k ON c.customer_id = k.customer_id WHERE c.last_name IS NOT NULL GROUP BY c.customer_id;
SELECT c.customer_id, c.first_name FROM stg_customers AS c LEFT JOIN (SELECT DISTINCT customer_id FROM stg_orders WHERE status = 'placed') AS p ON c.customer_id = p.customer_id WHERE c.customer_id IN (SELECT customer_id FROM events WHERE event_type = 'signup');
SELECT s.order_id, s.amount, s.running FROM (SELECT p.order_id, p.amount, SUM(p.amount) OVER (PARTITION BY o.customer_id ORDER BY o.order_date) AS running FROM stg_payments AS p INNER JOIN stg_orders AS o ON p.order_id = o.order_id) AS s WHERE s.amount > 5 AND s.order_id > 100;
