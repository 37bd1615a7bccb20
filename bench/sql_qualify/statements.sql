SELECT id AS order_id, user_id AS customer_id, order_date, status FROM raw_orders;
SELECT id AS customer_id, first_name, last_name FROM raw_customers;
SELECT id AS payment_id, order_id, payment_method, amount / 100 AS amount FROM raw_payments;
WITH customers AS (SELECT * FROM stg_customers), orders AS (SELECT * FROM stg_orders),
customer_orders AS (
  SELECT customer_id, MIN(order_date) AS first_order, MAX(order_date) AS most_recent_order,
         COUNT(order_id) AS number_of_orders
  FROM orders GROUP BY 1
),
final AS (
  SELECT customers.customer_id, customers.first_name, customers.last_name,
         customer_orders.first_order, customer_orders.most_recent_order,
         COALESCE(customer_orders.number_of_orders, 0) AS number_of_orders
  FROM customers LEFT JOIN customer_orders ON customers.customer_id = customer_orders.customer_id
)
SELECT * FROM final;
WITH orders AS (SELECT * FROM stg_orders), payments AS (SELECT * FROM stg_payments),
order_payments AS (
  SELECT order_id,
         SUM(CASE WHEN payment_method = 'credit_card' THEN amount ELSE 0 END) AS credit_card_amount,
         SUM(CASE WHEN payment_method = 'coupon' THEN amount ELSE 0 END) AS coupon_amount,
         SUM(CASE WHEN payment_method = 'bank_transfer' THEN amount ELSE 0 END) AS bank_transfer_amount,
         SUM(amount) AS total_amount
  FROM payments GROUP BY order_id
)
SELECT orders.order_id, orders.customer_id, orders.order_date, orders.status,
       order_payments.credit_card_amount, order_payments.coupon_amount,
       order_payments.bank_transfer_amount, order_payments.total_amount AS amount
FROM orders LEFT JOIN order_payments ON orders.order_id = order_payments.order_id;
SELECT o.order_id, c.first_name, p.amount FROM stg_orders AS o JOIN stg_customers AS c USING (customer_id) JOIN stg_payments AS p USING (order_id) WHERE p.amount > 10 ORDER BY 1;
SELECT customer_id, event_type, COUNT(*) AS n, MAX(occurred_at) AS last_seen FROM events WHERE event_type IN ('click', 'view') GROUP BY customer_id, event_type HAVING COUNT(*) > 1;
SELECT customer_id, event_id, ROW_NUMBER() OVER (PARTITION BY customer_id ORDER BY occurred_at DESC) AS rn FROM events;
SELECT * FROM (SELECT customer_id, SUM(amount) AS total FROM stg_payments JOIN stg_orders USING (order_id) GROUP BY customer_id) AS t WHERE total > 100;
SELECT c.customer_id, (SELECT COUNT(*) FROM stg_orders AS o WHERE o.customer_id = c.customer_id) AS order_count FROM stg_customers AS c WHERE EXISTS (SELECT 1 FROM events AS e WHERE e.customer_id = c.customer_id);
SELECT order_id, status FROM stg_orders WHERE status = 'returned' UNION ALL SELECT order_id, status FROM stg_orders WHERE status = 'return_pending';
WITH daily AS (SELECT order_date, COUNT(*) AS orders, SUM(p.amount) AS revenue FROM stg_orders AS o JOIN stg_payments AS p ON o.order_id = p.order_id GROUP BY order_date) SELECT order_date, orders, revenue, AVG(revenue) OVER (ORDER BY order_date ROWS BETWEEN 6 PRECEDING AND CURRENT ROW) AS revenue_7d FROM daily;
